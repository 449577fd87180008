// The GraphQL type system (GraphQL specification, section 3), built from code at run time.
//
// A SchemaDef lists object types (fields with arguments and resolvers), enum types and custom
// scalars, with the name of the query root type (and optionally a mutation root type).
// Field and argument types are TypeRefs: a type name wrapped in lists and non-null markers,
// e.g. listOf(nonNull("users")) for [users!]. buildSchema() checks the definitions and returns
// an immutable Schema, or the first violation found:
//   - a type, field, argument or enum value name that is not a GraphQL name:
//     "Names must match /^[_a-zA-Z][_a-zA-Z0-9]*$/ but \"%v\" does not."
//   - an object type without fields:
//     "%v fields must be an object with field names as keys or a function which return such an
//     object."
//   - two types of one name, user-defined or built in (String, Boolean, the introspection
//     types __Schema, __Type, __TypeKind, __Field, __InputValue, __EnumValue, __Directive,
//     __DirectiveLocation):
//     "Schema must contain unique named types but contains multiple types named \"%v\"."
//   - and, in our own words: a field or argument defined twice, a reference to an unknown type,
//     an argument of a non-input type, a missing or non-object root type, an enum without values.
//
// The schema always holds the scalars String and Boolean (the introspection types use them) and
// the scalars Int, Float and ID only when a field or argument refers to them by name without a
// user-defined type of that name. It holds the directives @include, @skip, @deprecated and
// @specifiedBy, and the introspection types.
//
// Resolvers. A field's resolver receives the parent value (the value its object was completed
// from; for root fields Request::rootValue), the coerced arguments (an Object holding exactly the
// arguments that were given or have a default; a given null is held as null) and the request's
// opaque context pointer. It returns the field's value, or an Error, which makes the field null
// and is reported with the field's location and path. A field without resolver takes the member
// of its name from an Object parent, or null. Parent values need not be Objects: a resolver may
// hand its children a cheap handle (an Integer row index, say) that their resolvers look up, so
// that a list of 100,000 records costs one Value per record. String fields without arguments may
// have a text resolver instead, which needs no Value per field, and an object type may resolve
// the text fields of one object together (TextsResolver), so that they find their record once.
//
// Values and scalars (output coercion): String takes a text as it is and gives numbers and
// booleans their text form; Int takes integers and integral floats within 32 bits; Float takes
// numbers; Boolean takes booleans; ID takes texts and integers; an enum takes a text naming one
// of its values; a custom scalar passes any value through.
// Input coercion of variables follows the GraphQL specification, with numbers arriving as floats
// from JSON; and, when SchemaDef::stringVariablesTakeTextForm is set (the default, which the
// server's endpoint relies on), a String variable given any other non-null JSON value receives its
// text form (3 gives "3", true gives "true").
//
// Thread-safety: a Schema is immutable and shared by all requests; resolvers may run on any
// thread, one request at a time per executor call.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/error.h"
#include "core/value.h"

namespace gridmill::gql {

using Resolver =
    std::function<Result<Value>(const Value& parent, const Object& args, void* context)>;
// Resolves a field of type String that takes no arguments straight to its text, for the fields
// that every object of a long list completes: it gives the text (a view of scratch, which it may
// fill, or of storage that outlives the call), or nothing for null. A field answers with one
// exactly as with a resolver that gives that text, or null, as a Value; the executor then needs
// no Value per field. Errors are for resolvers.
using TextResolver = std::function<std::optional<std::string_view>(
    const Value& parent, void* context, std::string& scratch)>;
// Resolves several fields of one object that have text resolvers in one call, for the objects of
// a long list whose fields share the work of finding what they read (a record by its handle, say):
// fields[k] is the position of such a field in its type's definition, and texts[k] receives what
// that field's text resolver gives (it is nothing when called): the text, a view of scratch[k],
// which it may fill, or of storage that stays as it is while the object's other fields resolve;
// or nothing for null. The executor streaming a reply uses it instead of the fields' own.
using TextsResolver = std::function<void(
    const Value& parent, void* context, std::span<const uint32_t> fields,
    std::span<std::optional<std::string_view>> texts, std::span<std::string> scratch)>;

// --- Definitions: what buildSchema() is given ---

class TypeRef {
 public:
  enum class Kind : uint8_t { Named, List, NonNull };
  TypeRef(std::string name) : kind_(Kind::Named), name_(std::move(name)) {}  // NOLINT
  TypeRef(const char* name) : kind_(Kind::Named), name_(name) {}             // NOLINT

  Kind kind() const { return kind_; }
  const std::string& name() const { return name_; }  // Named
  const TypeRef& of() const { return *of_; }         // List, NonNull

  friend TypeRef listOf(TypeRef of);
  friend TypeRef nonNull(TypeRef of);

 private:
  TypeRef(Kind k, TypeRef of) : kind_(k), of_(std::make_shared<TypeRef>(std::move(of))) {}
  Kind kind_;
  std::string name_;
  std::shared_ptr<const TypeRef> of_;
};

TypeRef listOf(TypeRef of);
TypeRef nonNull(TypeRef of);

struct ArgumentDef {
  ArgumentDef(std::string n, TypeRef t, std::optional<Value> def = std::nullopt,
              std::string desc = {}, std::optional<std::string> deprecation = std::nullopt)
      : name(std::move(n)),
        type(std::move(t)),
        defaultValue(std::move(def)),
        description(std::move(desc)),
        deprecationReason(std::move(deprecation)) {}

  std::string name;
  TypeRef type;
  std::optional<Value> defaultValue;  // already in its coerced form (an enum value as its name)
  std::string description;            // empty: none
  std::optional<std::string> deprecationReason;
};

struct FieldDef {
  FieldDef(std::string n, TypeRef t, std::vector<ArgumentDef> args = {}, Resolver r = {},
           std::string desc = {}, std::optional<std::string> deprecation = std::nullopt)
      : name(std::move(n)),
        type(std::move(t)),
        arguments(std::move(args)),
        resolve(std::move(r)),
        description(std::move(desc)),
        deprecationReason(std::move(deprecation)) {}
  FieldDef(std::string n, TypeRef t, Resolver r)
      : name(std::move(n)), type(std::move(t)), resolve(std::move(r)) {}

  std::string name;
  TypeRef type;
  std::vector<ArgumentDef> arguments;
  Resolver resolve;  // empty: the member of the field's name from an Object parent
  std::string description;
  std::optional<std::string> deprecationReason;
  // For a String field without arguments, used instead of resolve (which it makes when that is
  // empty). Refused on fields of other types or with arguments.
  TextResolver resolveText;
};

struct ObjectTypeDef {
  ObjectTypeDef(std::string n, std::vector<FieldDef> f, std::string desc = {})
      : name(std::move(n)), fields(std::move(f)), description(std::move(desc)) {}

  std::string name;
  std::vector<FieldDef> fields;
  std::string description;
  // Optional: the text fields of one object at once (each field keeps its own text resolver).
  TextsResolver resolveTexts;
};

struct EnumValueDef {
  EnumValueDef(std::string n, std::string desc = {},
               std::optional<std::string> deprecation = std::nullopt)
      : name(std::move(n)),
        description(std::move(desc)),
        deprecationReason(std::move(deprecation)) {}

  std::string name;
  std::string description;
  std::optional<std::string> deprecationReason;
};

struct EnumTypeDef {
  EnumTypeDef(std::string n, std::vector<EnumValueDef> v, std::string desc = {})
      : name(std::move(n)), values(std::move(v)), description(std::move(desc)) {}

  std::string name;
  std::vector<EnumValueDef> values;
  std::string description;
};

// A custom scalar: values pass through input and output coercion unchanged.
struct ScalarTypeDef {
  explicit ScalarTypeDef(std::string n, std::string desc = {}, std::string url = {})
      : name(std::move(n)), description(std::move(desc)), specifiedByURL(std::move(url)) {}

  std::string name;
  std::string description;
  std::string specifiedByURL;  // empty: none
};

struct SchemaDef {
  std::string queryType = "Query";
  std::string mutationType;  // empty: the schema has no mutation root
  std::string description;
  std::vector<ObjectTypeDef> objects;
  std::vector<EnumTypeDef> enums;
  std::vector<ScalarTypeDef> scalars;
  // A String variable given a number, boolean, list or object takes its text form.
  bool stringVariablesTakeTextForm = true;
};

// --- The built schema ---

enum class TypeKind : uint8_t {
  Scalar,
  Object,
  Interface,
  Union,
  Enum,
  InputObject,
  List,
  NonNull
};
std::string_view typeKindName(TypeKind kind);  // "SCALAR", "OBJECT", ...

enum class ScalarKind : uint8_t { None, String, Int, Float, Boolean, ID, Custom };

enum class DirectiveLocation : uint8_t {
  Query,
  Mutation,
  Subscription,
  Field,
  FragmentDefinition,
  FragmentSpread,
  InlineFragment,
  VariableDefinition,
  Schema,
  Scalar,
  Object,
  FieldDefinition,
  ArgumentDefinition,
  Interface,
  Union,
  Enum,
  EnumValue,
  InputObject,
  InputFieldDefinition,
};
inline constexpr int kDirectiveLocationCount = 19;
std::string_view directiveLocationName(DirectiveLocation loc);  // "QUERY", "FIELD", ...

class Type;

struct InputValue {
  std::string name;
  std::string description;
  const Type* type = nullptr;
  std::optional<Value> defaultValue;
  std::optional<std::string> deprecationReason;
  uint32_t id = 0;  // position in the schema's table of input values (introspection handle)
};

struct Field {
  std::string name;
  std::string description;
  const Type* type = nullptr;
  std::vector<InputValue> args;
  Resolver resolve;
  TextResolver resolveText;  // set only on String fields without arguments
  std::optional<std::string> deprecationReason;
  uint32_t id = 0;

  const InputValue* findArg(std::string_view argName) const {
    for (const auto& a : args)
      if (a.name == argName) return &a;
    return nullptr;
  }
};

struct EnumValue {
  std::string name;
  std::string description;
  std::optional<std::string> deprecationReason;
  uint32_t id = 0;
};

struct Directive {
  std::string name;
  std::string description;
  std::vector<DirectiveLocation> locations;
  std::vector<InputValue> args;
  bool repeatable = false;
  uint32_t id = 0;

  const InputValue* findArg(std::string_view argName) const {
    for (const auto& a : args)
      if (a.name == argName) return &a;
    return nullptr;
  }
  bool allows(DirectiveLocation loc) const {
    for (auto l : locations)
      if (l == loc) return true;
    return false;
  }
};

class Type {
 public:
  TypeKind kind = TypeKind::Scalar;
  std::string name;  // empty for List and NonNull
  std::string description;
  const Type* ofType = nullptr;  // List, NonNull
  ScalarKind scalar = ScalarKind::None;
  std::string specifiedByURL;
  std::vector<Field> fields;          // Object
  TextsResolver resolveTexts;         // Object, optional
  std::vector<EnumValue> enumValues;  // Enum
  uint32_t id = 0;                    // position in the schema's table of types
  const Type* listWrapper = nullptr;  // [this], when the schema uses it
  const Type* nonNullWrapper = nullptr;

  const Field* findField(std::string_view fieldName) const {
    auto it = fieldIndex_.find(fieldName);
    return it == fieldIndex_.end() ? nullptr : &fields[it->second];
  }
  const EnumValue* findEnumValue(std::string_view valueName) const {
    for (const auto& v : enumValues)
      if (v.name == valueName) return &v;
    return nullptr;
  }
  const Type& named() const { return ofType ? ofType->named() : *this; }
  bool isNonNull() const { return kind == TypeKind::NonNull; }
  bool isList() const { return kind == TypeKind::List; }
  bool isLeaf() const { return kind == TypeKind::Scalar || kind == TypeKind::Enum; }
  bool isComposite() const {
    return kind == TypeKind::Object || kind == TypeKind::Interface || kind == TypeKind::Union;
  }
  bool isInputType() const {
    const Type& n = named();
    return n.kind == TypeKind::Scalar || n.kind == TypeKind::Enum ||
           n.kind == TypeKind::InputObject;
  }
  // The type as written in GraphQL: "String", "[users!]!".
  std::string toString() const;

  void buildIndex();

 private:
  std::unordered_map<std::string_view, uint32_t> fieldIndex_;
};

namespace detail {
struct SchemaData;
}

class Schema {
 public:
  Schema() = default;

  const Type* queryType() const;
  const Type* mutationType() const;      // nullptr when not configured
  const Type* subscriptionType() const;  // always nullptr: subscriptions are not supported
  const Type* findType(std::string_view name) const;
  // Named types: the query root, the user's types in definition order, then the built-in
  // scalars and the introspection types.
  const std::vector<const Type*>& types() const;
  const std::vector<const Directive*>& directives() const;
  const Directive* findDirective(std::string_view name) const;
  const std::string& description() const;
  bool stringVariablesTakeTextForm() const;

  // The meta-fields that every query root answers: __schema, __type(name:) and, on every object
  // type, __typename.
  const Field& schemaMetaField() const;
  const Field& typeMetaField() const;
  const Field& typenameMetaField() const;
  // The field definition that `name` selects on `parent`, meta-fields included, or nullptr.
  const Field* fieldFor(const Type& parent, std::string_view name) const;

  const detail::SchemaData& data() const { return *data_; }
  bool valid() const { return data_ != nullptr; }

 private:
  friend Result<Schema> buildSchema(SchemaDef def);
  std::shared_ptr<const detail::SchemaData> data_;
};

Result<Schema> buildSchema(SchemaDef def);

// Whether name is a GraphQL name: /^[_a-zA-Z][_a-zA-Z0-9]*$/.
bool isValidName(std::string_view name);

}  // namespace gridmill::gql
