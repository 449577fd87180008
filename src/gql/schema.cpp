#include "gql/schema.h"

#include <set>

#include "gql/schema_internal.h"

namespace gridmill::gql {

TypeRef listOf(TypeRef of) { return TypeRef(TypeRef::Kind::List, std::move(of)); }
TypeRef nonNull(TypeRef of) { return TypeRef(TypeRef::Kind::NonNull, std::move(of)); }

std::string_view typeKindName(TypeKind kind) {
  switch (kind) {
    case TypeKind::Scalar:
      return "SCALAR";
    case TypeKind::Object:
      return "OBJECT";
    case TypeKind::Interface:
      return "INTERFACE";
    case TypeKind::Union:
      return "UNION";
    case TypeKind::Enum:
      return "ENUM";
    case TypeKind::InputObject:
      return "INPUT_OBJECT";
    case TypeKind::List:
      return "LIST";
    case TypeKind::NonNull:
      return "NON_NULL";
  }
  return "";
}

std::string_view directiveLocationName(DirectiveLocation loc) {
  static constexpr std::string_view kNames[kDirectiveLocationCount] = {"QUERY",
                                                                       "MUTATION",
                                                                       "SUBSCRIPTION",
                                                                       "FIELD",
                                                                       "FRAGMENT_DEFINITION",
                                                                       "FRAGMENT_SPREAD",
                                                                       "INLINE_FRAGMENT",
                                                                       "VARIABLE_DEFINITION",
                                                                       "SCHEMA",
                                                                       "SCALAR",
                                                                       "OBJECT",
                                                                       "FIELD_DEFINITION",
                                                                       "ARGUMENT_DEFINITION",
                                                                       "INTERFACE",
                                                                       "UNION",
                                                                       "ENUM",
                                                                       "ENUM_VALUE",
                                                                       "INPUT_OBJECT",
                                                                       "INPUT_FIELD_DEFINITION"};
  const auto i = static_cast<size_t>(loc);
  return i < kDirectiveLocationCount ? kNames[i] : "";
}

bool isValidName(std::string_view name) {
  if (name.empty()) return false;
  auto start = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!start(name[0])) return false;
  for (char c : name.substr(1))
    if (!start(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

std::string Type::toString() const {
  switch (kind) {
    case TypeKind::List:
      return "[" + ofType->toString() + "]";
    case TypeKind::NonNull:
      return ofType->toString() + "!";
    default:
      return name;
  }
}

void Type::buildIndex() {
  fieldIndex_.clear();
  fieldIndex_.reserve(fields.size());
  for (uint32_t i = 0; i < fields.size(); ++i) fieldIndex_.emplace(fields[i].name, i);
}

// --- Schema accessors ---

const Type* Schema::queryType() const { return data_->query; }
const Type* Schema::mutationType() const { return data_->mutation; }
const Type* Schema::subscriptionType() const { return nullptr; }
const Type* Schema::findType(std::string_view name) const {
  auto it = data_->typeByName.find(name);
  return it == data_->typeByName.end() ? nullptr : it->second;
}
const std::vector<const Type*>& Schema::types() const { return data_->namedTypes; }
const std::vector<const Directive*>& Schema::directives() const { return data_->directives; }
const Directive* Schema::findDirective(std::string_view name) const {
  for (const Directive* d : data_->directives)
    if (d->name == name) return d;
  return nullptr;
}
const std::string& Schema::description() const { return data_->description; }
bool Schema::stringVariablesTakeTextForm() const { return data_->stringVariablesTakeTextForm; }
const Field& Schema::schemaMetaField() const { return data_->schemaField; }
const Field& Schema::typeMetaField() const { return data_->typeField; }
const Field& Schema::typenameMetaField() const { return data_->typenameField; }

const Field* Schema::fieldFor(const Type& parent, std::string_view name) const {
  if (name.size() > 2 && name[0] == '_' && name[1] == '_') {
    if (name == "__typename" && parent.isComposite()) return &data_->typenameField;
    if (&parent == data_->query) {
      if (name == "__schema") return &data_->schemaField;
      if (name == "__type") return &data_->typeField;
    }
  }
  return parent.kind == TypeKind::Object ? parent.findField(name) : nullptr;
}

namespace detail {

const Type* TypeArena::resolve(const Schema& schema, const ast::TypeNode& node) {
  if (node.kind == ast::TypeNode::Kind::Named) return schema.findType(node.name);
  const Type* inner = resolve(schema, *node.of);
  if (!inner) return nullptr;
  const bool list = node.kind == ast::TypeNode::Kind::List;
  if (const Type* shared = list ? inner->listWrapper : inner->nonNullWrapper) return shared;
  const Type*& made = made_[{inner, list}];
  if (!made) {
    Type& t = store_.emplace_back();
    t.kind = list ? TypeKind::List : TypeKind::NonNull;
    t.ofType = inner;
    made = &t;
  }
  return made;
}

}  // namespace detail

// --- Building ---

namespace {

std::string nameRule(std::string_view name) {
  return "Names must match /^[_a-zA-Z][_a-zA-Z0-9]*$/ but \"" + std::string(name) + "\" does not.";
}

class Builder {
 public:
  explicit Builder(detail::SchemaData& d) : d_(d) {}

  Type& newType(TypeKind kind, std::string name) {
    Type& t = d_.typeStore.emplace_back();
    t.id = static_cast<uint32_t>(d_.typeStore.size() - 1);
    t.kind = kind;
    t.name = std::move(name);
    return t;
  }

  Status addNamed(Type& t) {
    if (!d_.typeByName.emplace(t.name, &t).second)
      return fail("Schema must contain unique named types but contains multiple types named \"" +
                  t.name + "\".");
    d_.namedTypes.push_back(&t);
    return {};
  }

  Type& scalar(std::string name, ScalarKind kind, std::string description) {
    Type& t = newType(TypeKind::Scalar, std::move(name));
    t.scalar = kind;
    t.description = std::move(description);
    return t;
  }

  // The type a reference names, creating wrappers and the on-demand scalars Int, Float, ID.
  Result<const Type*> resolve(const TypeRef& ref, const std::string& owner) {
    if (ref.kind() == TypeRef::Kind::Named) {
      if (!isValidName(ref.name())) return fail(nameRule(ref.name()));
      auto it = d_.typeByName.find(ref.name());
      if (it != d_.typeByName.end()) return it->second;
      Type* t = nullptr;
      if (ref.name() == "Int") {
        t = &scalar("Int", ScalarKind::Int,
                    "The Int scalar type: a signed whole number of 32 bits.");
      } else if (ref.name() == "Float") {
        t = &scalar("Float", ScalarKind::Float,
                    "The Float scalar type: a signed double-precision floating-point number.");
      } else if (ref.name() == "ID") {
        t = &scalar("ID", ScalarKind::ID,
                    "The ID scalar type: a unique identifier, written as a text; it accepts "
                    "texts and integers as input.");
      } else {
        return fail("Unknown type \"" + ref.name() + "\" referenced by " + owner + ".");
      }
      if (auto s = addNamed(*t); !s) return fail(s.error());
      return t;
    }
    auto inner = resolve(ref.of(), owner);
    if (!inner) return inner;
    Type& of = d_.typeStore[(*inner)->id];
    if (ref.kind() == TypeRef::Kind::NonNull) {
      if (of.kind == TypeKind::NonNull)
        return fail("The type of " + owner + " wraps a non-null type in another non-null type.");
      if (!of.nonNullWrapper) {
        Type& w = newType(TypeKind::NonNull, "");
        w.ofType = &of;
        d_.typeStore[of.id].nonNullWrapper = &w;
      }
      return d_.typeStore[of.id].nonNullWrapper;
    }
    if (!of.listWrapper) {
      Type& w = newType(TypeKind::List, "");
      w.ofType = &of;
      d_.typeStore[of.id].listWrapper = &w;
    }
    return d_.typeStore[of.id].listWrapper;
  }

  Result<std::vector<InputValue>> arguments(const std::vector<ArgumentDef>& defs,
                                            const std::string& owner) {
    std::vector<InputValue> out;
    out.reserve(defs.size());
    std::set<std::string_view> seen;
    for (const ArgumentDef& a : defs) {
      if (!seen.insert(a.name).second)
        return fail("Argument \"" + a.name + "\" of " + owner + " is defined more than once.");
      const std::string where = owner + "(" + a.name + ":)";
      auto t = resolve(a.type, "argument " + where);
      if (!t) return fail(t.error());
      if (!(*t)->isInputType())
        return fail("The type of " + where + " must be an input type but is \"" + (*t)->toString() +
                    "\".");
      InputValue& v = out.emplace_back();
      v.name = a.name;
      v.description = a.description;
      v.type = *t;
      v.defaultValue = a.defaultValue;
      v.deprecationReason = a.deprecationReason;
    }
    return out;
  }

 private:
  detail::SchemaData& d_;
};

Status checkNames(const SchemaDef& def) {
  for (const ObjectTypeDef& o : def.objects) {
    if (!isValidName(o.name)) return fail(nameRule(o.name));
    for (const FieldDef& f : o.fields) {
      if (!isValidName(f.name)) return fail(nameRule(f.name));
      for (const ArgumentDef& a : f.arguments)
        if (!isValidName(a.name)) return fail(nameRule(a.name));
    }
    if (o.fields.empty())
      return fail(o.name +
                  " fields must be an object with field names as keys or a function which "
                  "return such an object.");
  }
  for (const EnumTypeDef& e : def.enums) {
    if (!isValidName(e.name)) return fail(nameRule(e.name));
    for (const EnumValueDef& v : e.values) {
      if (!isValidName(v.name)) return fail(nameRule(v.name));
      if (v.name == "true" || v.name == "false" || v.name == "null")
        return fail("Enum type \"" + e.name + "\" cannot have a value named \"" + v.name + "\".");
    }
    if (e.values.empty())
      return fail("Enum type \"" + e.name + "\" must define one or more values.");
  }
  for (const ScalarTypeDef& s : def.scalars)
    if (!isValidName(s.name)) return fail(nameRule(s.name));
  if (def.queryType.empty()) return fail("Schema must have a query root type.");
  return {};
}

// The types the definition names, created in the order of the definition, then registered under
// their names in presentation order: user objects, user enums and scalars, String, Boolean, the
// introspection types. Gives the object types in the order of def.objects.
Result<std::vector<Type*>> addNamedTypes(Builder& b, detail::SchemaData& d, SchemaDef& def) {
  // The built-in scalars that are always present.
  Type& stringType = b.scalar("String", ScalarKind::String,
                              "The String scalar type: text as a sequence of UTF-8 characters.");
  Type& booleanType =
      b.scalar("Boolean", ScalarKind::Boolean, "The Boolean scalar type: true or false.");
  d.stringType = &stringType;
  d.booleanType = &booleanType;

  // Named types: the user's first (so that the query root comes first), then the built-ins.
  const size_t userObjects = def.objects.size();
  detail::addIntrospectionTypes(def, &d);
  std::vector<Type*> objectTypes;
  for (size_t i = 0; i < def.objects.size(); ++i) {
    Type& t = b.newType(TypeKind::Object, def.objects[i].name);
    t.description = def.objects[i].description;
    t.resolveTexts = std::move(def.objects[i].resolveTexts);
    objectTypes.push_back(&t);
  }
  std::vector<Type*> enumTypes;
  for (const EnumTypeDef& e : def.enums) {
    Type& t = b.newType(TypeKind::Enum, e.name);
    t.description = e.description;
    for (const EnumValueDef& v : e.values) {
      if (t.findEnumValue(v.name))
        return fail("Enum value \"" + e.name + "." + v.name + "\" is defined more than once.");
      EnumValue& ev = t.enumValues.emplace_back();
      ev.name = v.name;
      ev.description = v.description;
      ev.deprecationReason = v.deprecationReason;
    }
    enumTypes.push_back(&t);
  }
  std::vector<Type*> scalarTypes;
  for (const ScalarTypeDef& s : def.scalars) {
    Type& t = b.scalar(s.name, ScalarKind::Custom, s.description);
    t.specifiedByURL = s.specifiedByURL;
    scalarTypes.push_back(&t);
  }
  // Duplicates are reported here.
  for (size_t i = 0; i < userObjects; ++i)
    if (auto s = b.addNamed(*objectTypes[i]); !s) return fail(s.error());
  for (Type* t : enumTypes)
    if (t->name.rfind("__", 0) != 0)
      if (auto s = b.addNamed(*t); !s) return fail(s.error());
  for (Type* t : scalarTypes)
    if (auto s = b.addNamed(*t); !s) return fail(s.error());
  if (auto s = b.addNamed(stringType); !s) return fail(s.error());
  if (auto s = b.addNamed(booleanType); !s) return fail(s.error());
  for (size_t i = userObjects; i < objectTypes.size(); ++i)
    if (auto s = b.addNamed(*objectTypes[i]); !s) return fail(s.error());
  for (Type* t : enumTypes)
    if (t->name.rfind("__", 0) == 0)
      if (auto s = b.addNamed(*t); !s) return fail(s.error());
  return objectTypes;
}

// The resolver that gives a text resolver's answer as a Value; none without one.
Resolver resolverOfText(const TextResolver& text) {
  if (!text) return {};
  return [text](const Value& parent, const Object&, void* context) -> Result<Value> {
    std::string scratch;
    const std::optional<std::string_view> answer = text(parent, context, scratch);
    return answer ? Value(*answer) : Value();
  };
}

// Every object type's fields, with their types and arguments resolved.
Status addFields(Builder& b, SchemaDef& def, const std::vector<Type*>& objectTypes) {
  for (size_t i = 0; i < def.objects.size(); ++i) {
    ObjectTypeDef& o = def.objects[i];
    Type& t = *objectTypes[i];
    t.fields.reserve(o.fields.size());
    std::set<std::string_view> seen;
    for (FieldDef& f : o.fields) {
      if (!seen.insert(f.name).second)
        return fail("Field \"" + o.name + "." + f.name + "\" is defined more than once.");
      const std::string owner = "field \"" + o.name + "." + f.name + "\"";
      auto type = b.resolve(f.type, owner);
      if (!type) return fail(type.error());
      if ((*type)->named().kind == TypeKind::InputObject)
        return fail("The type of " + owner + " must be an output type.");
      auto args = b.arguments(f.arguments, o.name + "." + f.name);
      if (!args) return fail(args.error());
      if (f.resolveText) {
        const Type& leaf = (*type)->kind == TypeKind::NonNull ? *(*type)->ofType : **type;
        if (leaf.kind != TypeKind::Scalar || leaf.scalar != ScalarKind::String || !args->empty())
          return fail("The text resolver of " + owner + " needs a String without arguments.");
      }
      Field& field = t.fields.emplace_back();
      field.name = f.name;
      field.description = f.description;
      field.type = *type;
      field.args = std::move(*args);
      field.resolve = f.resolve ? std::move(f.resolve) : resolverOfText(f.resolveText);
      field.resolveText = std::move(f.resolveText);
      field.deprecationReason = f.deprecationReason;
    }
  }
  return {};
}

// The query root and, when the definition names one, the mutation root.
Status setRootTypes(detail::SchemaData& d, const SchemaDef& def) {
  auto it = d.typeByName.find(def.queryType);
  if (it == d.typeByName.end())
    return fail("Query root type \"" + def.queryType + "\" is not defined.");
  if (it->second->kind != TypeKind::Object)
    return fail("Query root type \"" + def.queryType + "\" must be an object type.");
  d.query = it->second;
  if (!def.mutationType.empty()) {
    auto m = d.typeByName.find(def.mutationType);
    if (m == d.typeByName.end())
      return fail("Mutation root type \"" + def.mutationType + "\" is not defined.");
    if (m->second->kind != TypeKind::Object)
      return fail("Mutation root type \"" + def.mutationType + "\" must be an object type.");
    d.mutation = m->second;
  }
  return {};
}

Status addDirective(Builder& b, detail::SchemaData& d, std::string name, std::string description,
                    std::vector<DirectiveLocation> locations, std::vector<ArgumentDef> args) {
  Directive& dir = d.directiveStore.emplace_back();
  dir.name = std::move(name);
  dir.description = std::move(description);
  dir.locations = std::move(locations);
  auto a = b.arguments(args, "@" + dir.name);
  if (!a) return fail(a.error());
  dir.args = std::move(*a);
  dir.id = static_cast<uint32_t>(d.directives.size());
  d.directives.push_back(&dir);
  return {};
}

// The directives every schema has: @include, @skip, @deprecated and @specifiedBy.
Status addBuiltInDirectives(Builder& b, detail::SchemaData& d) {
  using L = DirectiveLocation;
  Status s = addDirective(b, d, "include",
                          "Includes this field or fragment only when the argument `if` is true.",
                          {L::Field, L::FragmentSpread, L::InlineFragment},
                          {{"if", nonNull("Boolean"), std::nullopt, "Included when true.", {}}});
  if (s) {
    s = addDirective(b, d, "skip", "Skips this field or fragment when the argument `if` is true.",
                     {L::Field, L::FragmentSpread, L::InlineFragment},
                     {{"if", nonNull("Boolean"), std::nullopt, "Skipped when true.", {}}});
  }
  if (s) {
    s = addDirective(
        b, d, "deprecated", "Marks an element of the schema as no longer supported.",
        {L::FieldDefinition, L::ArgumentDefinition, L::InputFieldDefinition, L::EnumValue},
        {{"reason",
          "String",
          Value("No longer supported"),
          "Why the element is deprecated and what to use instead, in Markdown.",
          {}}});
  }
  if (s) {
    s = addDirective(b, d, "specifiedBy",
                     "Gives the address of the document that defines a custom scalar.", {L::Scalar},
                     {{"url",
                       nonNull("String"),
                       std::nullopt,
                       "The address of the document that defines the scalar's behaviour.",
                       {}}});
  }
  return s;
}

// The meta-fields __schema, __type and __typename.
Status addMetaFields(Builder& b, detail::SchemaData& d) {
  auto schemaType = b.resolve(nonNull("__Schema"), "__schema");
  auto typeType = b.resolve("__Type", "__type");
  auto nameType = b.resolve(nonNull("String"), "__type");
  auto typenameType = b.resolve(nonNull("String"), "__typename");
  if (!schemaType || !typeType || !nameType || !typenameType)
    return fail("introspection types are incomplete");
  d.schemaField.name = "__schema";
  d.schemaField.description = "Access to the schema of this server.";
  d.schemaField.type = *schemaType;
  d.schemaField.resolve = detail::schemaMetaResolver(&d);
  d.typeField.name = "__type";
  d.typeField.description = "The type of the given name, or null.";
  d.typeField.type = *typeType;
  InputValue& nameArg = d.typeField.args.emplace_back();
  nameArg.name = "name";
  nameArg.type = *nameType;
  d.typeField.resolve = detail::typeMetaResolver(&d);
  d.typenameField.name = "__typename";
  d.typenameField.description = "The name of the object type of this object.";
  d.typenameField.type = *typenameType;
  return {};
}

// Numbers every field, argument and enum value for the introspection handles, and builds each
// type's field index.
void indexSchema(detail::SchemaData& d) {
  for (Type& t : d.typeStore) {
    for (Field& f : t.fields) {
      f.id = static_cast<uint32_t>(d.fieldsById.size());
      d.fieldsById.push_back(&f);
      for (InputValue& a : f.args) {
        a.id = static_cast<uint32_t>(d.inputValuesById.size());
        d.inputValuesById.push_back(&a);
      }
    }
    for (EnumValue& v : t.enumValues) {
      v.id = static_cast<uint32_t>(d.enumValuesById.size());
      d.enumValuesById.push_back(&v);
    }
    t.buildIndex();
  }
  for (Directive& dir : d.directiveStore) {
    for (InputValue& a : dir.args) {
      a.id = static_cast<uint32_t>(d.inputValuesById.size());
      d.inputValuesById.push_back(&a);
    }
  }
}

}  // namespace

Result<Schema> buildSchema(SchemaDef def) {
  if (auto s = checkNames(def); !s) return fail(s.error());
  auto d = std::make_shared<detail::SchemaData>();
  d->description = def.description;
  d->stringVariablesTakeTextForm = def.stringVariablesTakeTextForm;
  Builder b(*d);
  auto objectTypes = addNamedTypes(b, *d, def);
  if (!objectTypes) return fail(objectTypes.error());
  if (auto s = addFields(b, def, *objectTypes); !s) return fail(s.error());
  if (auto s = setRootTypes(*d, def); !s) return fail(s.error());
  if (auto s = addBuiltInDirectives(b, *d); !s) return fail(s.error());
  if (auto s = addMetaFields(b, *d); !s) return fail(s.error());
  indexSchema(*d);
  Schema schema;
  schema.data_ = std::move(d);
  return schema;
}

}  // namespace gridmill::gql
