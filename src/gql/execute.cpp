#include "gql/execute.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "gql/operation.h"
#include "gql/parser.h"
#include "gql/schema_internal.h"
#include "gql/validate.h"
#include "gql/values.h"
#include "json/writer.h"

namespace gridmill::gql {
namespace {

using ast::Selection;

struct Plan;

// One entry of a collected selection set: the field nodes of one response key, merged.
struct PlannedField {
  std::string_view responseKey;
  std::string encodedKey;  // the response key as JSON text, with its colon
  std::vector<const Selection*> nodes;
  const Field* def = nullptr;
  const Type* parentType = nullptr;  // the object type the field is selected on
  bool argsDone = false;
  bool argsOk = false;
  Object args;
  std::string argsError;
  std::unique_ptr<Plan> child;  // the collected sub-selection, made at first use
  int32_t text = -1;            // its place among the plan's texts, or -1
};

// The fields that a set of selection sets selects on an object type. Made once per request for
// each place in the document, and reused for every object completed there, so that a list of
// 100,000 records collects its fields once.
struct Plan {
  std::vector<PlannedField> fields;
  std::vector<uint32_t> sorted;  // positions in fields in ascending byte order of response keys
  // When the type resolves its text fields together (TextsResolver): those fields' positions in
  // the type, in the order of sorted, and their texts for the object being written.
  std::vector<uint32_t> textFields;
  std::vector<std::optional<std::string_view>> texts;
  std::vector<std::string> scratch;
};

void appendErrors(std::string& out, const std::vector<GraphQLError>& errors);

// Raised inside the executor when a request-wide limit is passed; caught at the top.
struct Aborted {};

class Executor {
 public:
  Executor(const Schema& schema, const Document& doc, const Request& req,
           const ExecuteOptions& options)
      : schema_(schema), doc_(doc), req_(req), options_(options) {
    for (const auto& f : doc.fragments) fragments_.emplace(f.name, &f);
  }

  // Chooses the operation and coerces the variables; the root type, or null after errors.
  const Type* prepare(const ast::Operation*& op) {
    op = chooseOperation();
    if (!op) return nullptr;
    const Type* root = nullptr;
    switch (op->type) {
      case ast::OperationType::Query:
        root = schema_.queryType();
        break;
      case ast::OperationType::Mutation:
        root = schema_.mutationType();
        if (!root) errors_.emplace_back("Schema is not configured for mutations");
        break;
      case ast::OperationType::Subscription:
        errors_.emplace_back("Schema is not configured for subscriptions");
        break;
    }
    if (!root || !coerceVariables(*op)) return nullptr;
    return root;
  }

  Response run() {
    Response response;
    const ast::Operation* op = nullptr;
    const Type* root = prepare(op);
    if (root) {
      serial_ = op->type == ast::OperationType::Mutation;
      Plan plan;
      collect(plan, *root, {&op->selectionSet});
      Object out;
      if (executeObject(plan, *root, req_.rootValue, out)) response.data = Value(std::move(out));
    }
    response.errors = std::move(errors_);
    return response;
  }

  // Writes the data member's value and leaves the errors in errors_.
  void runJSON(json::Writer& out) {
    const ast::Operation* op = nullptr;
    const Type* root = prepare(op);
    if (!root) {
      out.raw(std::string_view("null"));
      return;
    }
    if (op->type == ast::OperationType::Mutation) {
      // Mutation fields run in document order; their results are sorted afterwards.
      serial_ = true;
      Plan plan;
      collect(plan, *root, {&op->selectionSet});
      Object data;
      if (executeObject(plan, *root, req_.rootValue, data)) {
        out.value(Value(std::move(data)));
      } else {
        out.raw(std::string_view("null"));
      }
      return;
    }
    Plan plan;
    collect(plan, *root, {&op->selectionSet});
    const size_t mark = out.size();
    if (!streamObject(plan, *root, req_.rootValue, out)) {
      out.cutTo(mark);
      out.raw(std::string_view("null"));
    }
  }

 private:
  // --- operation and variables ---

  const ast::Operation* chooseOperation() {
    auto chosen = gql::chooseOperation(doc_, req_.operationName);
    if (chosen) return *chosen;
    errors_.emplace_back(std::move(chosen.error()));
    return nullptr;
  }

  bool coerceVariables(const ast::Operation& op) {
    static const Object kNone;
    const Object& given = req_.variables ? *req_.variables : kNone;
    bool ok = true;
    for (const auto& def : op.variables) {
      const Type* type = types_.resolve(schema_, def.type);
      if (!type) continue;  // validation reports unknown types
      const std::string name(def.name);
      auto it = given.find(name);
      if (it == given.end()) {
        if (def.defaultValue) {
          auto v = coerceLiteral(*def.defaultValue, *type, variables_);
          if (v) variables_.insert_or_assign(name, std::move(*v));
        } else if (type->isNonNull()) {
          errors_.emplace_back("Variable \"$" + name + "\" of type \"" + type->toString() +
                                   "\" is required but was not given.",
                               std::vector<SourceLocation>{def.loc});
          ok = false;
        }
        continue;
      }
      if (it->second.isNull() && type->isNonNull()) {
        errors_.emplace_back(
            "Variable \"$" + name + "\" of type \"" + type->toString() + "\" must not be null.",
            std::vector<SourceLocation>{def.loc});
        ok = false;
        continue;
      }
      auto v = coerceVariableValue(it->second, *type, schema_.stringVariablesTakeTextForm());
      if (!v) {
        errors_.emplace_back(
            "Variable \"$" + name + "\" has an invalid value: " + v.error().message(),
            std::vector<SourceLocation>{def.loc});
        ok = false;
        continue;
      }
      variables_.insert_or_assign(name, std::move(*v));
    }
    return ok;
  }

  // --- field collection ---

  bool included(const std::vector<ast::Directive>& directives) {
    for (const auto& d : directives) {
      const bool skip = d.name == "skip";
      if (!skip && d.name != "include") continue;
      for (const auto& a : d.arguments) {
        if (a.name != "if") continue;
        bool value = false;
        if (a.value.kind == ast::ValueKind::Boolean) {
          value = a.value.boolean();
        } else if (a.value.kind == ast::ValueKind::Variable) {
          auto it = variables_.find(a.value.text);
          value = it != variables_.end() && it->second.isBoolean() && it->second.asBoolean();
        }
        if (skip == value) return false;
      }
    }
    return true;
  }

  bool appliesTo(std::string_view typeCondition, const Type& type) {
    return typeCondition.empty() || typeCondition == type.name;
  }

  void tooDeep() {
    if (!aborted_) {
      errors_.emplace_back("Query nesting exceeds the maximum depth of " +
                           std::to_string(limits::kMaxExpandedDepth) + " levels.");
    }
    aborted_ = true;
    throw Aborted{};
  }

  bool collect(Plan& plan, const Type& type, const std::vector<const ast::SelectionSet*>& sets) {
    std::unordered_map<std::string_view, uint32_t> byKey;
    std::unordered_set<const ast::Fragment*> visited;
    for (const ast::SelectionSet* set : sets) collectSet(plan, byKey, visited, type, *set, 0);
    plan.sorted.resize(plan.fields.size());
    for (uint32_t i = 0; i < plan.sorted.size(); ++i) plan.sorted[i] = i;
    std::sort(plan.sorted.begin(), plan.sorted.end(), [&](uint32_t a, uint32_t b) {
      return plan.fields[a].responseKey < plan.fields[b].responseKey;
    });
    if (type.resolveTexts) planTexts(plan, type);
    return true;
  }

  // Gives each text field of the plan its place among the texts the type resolves together.
  static void planTexts(Plan& plan, const Type& type) {
    for (uint32_t i : plan.sorted) {
      PlannedField& pf = plan.fields[i];
      if (pf.def == nullptr || !pf.def->resolveText) continue;
      const Field* own = type.findField(pf.def->name);
      if (own != pf.def) continue;
      pf.text = static_cast<int32_t>(plan.textFields.size());
      plan.textFields.push_back(static_cast<uint32_t>(own - type.fields.data()));
    }
    plan.texts.resize(plan.textFields.size());
    plan.scratch.resize(plan.textFields.size());
  }

  void collectSet(Plan& plan, std::unordered_map<std::string_view, uint32_t>& byKey,
                  std::unordered_set<const ast::Fragment*>& visited, const Type& type,
                  const ast::SelectionSet& set, size_t fragmentDepth) {
    if (depth_ + fragmentDepth > limits::kMaxExpandedDepth) tooDeep();
    for (const Selection& sel : set.selections) {
      if (!included(sel.directives)) continue;
      switch (sel.kind) {
        case Selection::Kind::Field: {
          auto [it, fresh] = byKey.emplace(sel.responseKey(), plan.fields.size());
          if (fresh) {
            PlannedField& pf = plan.fields.emplace_back();
            pf.responseKey = sel.responseKey();
            json::appendString(pf.encodedKey, pf.responseKey);
            pf.encodedKey += ':';
            pf.def = schema_.fieldFor(type, sel.name);
            pf.parentType = &type;
          }
          plan.fields[it->second].nodes.push_back(&sel);
          break;
        }
        case Selection::Kind::InlineFragment:
          if (appliesTo(sel.typeCondition, type))
            collectSet(plan, byKey, visited, type, *sel.selectionSet, fragmentDepth + 1);
          break;
        case Selection::Kind::FragmentSpread: {
          auto f = fragments_.find(sel.name);
          if (f == fragments_.end()) break;
          if (!visited.insert(f->second).second) break;
          if (appliesTo(f->second->typeCondition, type))
            collectSet(plan, byKey, visited, type, f->second->selectionSet, fragmentDepth + 1);
          break;
        }
      }
    }
  }

  // --- arguments ---

  void coerceArguments(PlannedField& pf) {
    pf.argsDone = true;
    pf.argsOk = true;
    const Selection& node = *pf.nodes[0];
    for (const InputValue& arg : pf.def->args) {
      const ast::Argument* given = nullptr;
      for (const auto& a : node.arguments)
        if (a.name == arg.name) given = &a;
      bool has = given != nullptr;
      if (has && given->value.kind == ast::ValueKind::Variable)
        has = variables_.find(given->value.text) != variables_.end();
      if (!has) {
        if (arg.defaultValue) {
          pf.args.insert_or_assign(arg.name, *arg.defaultValue);
        } else if (arg.type->isNonNull()) {
          pf.argsOk = false;
          pf.argsError = "Argument \"" + arg.name + "\" of type \"" + arg.type->toString() +
                         "\" is required but was not given.";
          return;
        }
        continue;
      }
      auto v = coerceLiteral(given->value, *arg.type, variables_);
      if (!v) {
        pf.argsOk = false;
        pf.argsError = "Argument \"" + arg.name + "\" has an invalid value: " + v.error().message();
        return;
      }
      pf.args.insert_or_assign(arg.name, std::move(*v));
    }
  }

  // --- errors and limits ---

  List currentPath() const {
    List path;
    path.reserve(path_.size());
    for (const auto& p : path_) {
      if (p.isIndex) {
        path.emplace_back(static_cast<int64_t>(p.index));
      } else {
        path.emplace_back(p.key);
      }
    }
    return path;
  }

  void fieldError(const PlannedField& pf, std::string message) {
    GraphQLError& e = errors_.emplace_back(std::move(message));
    e.locations.reserve(pf.nodes.size());
    for (const Selection* n : pf.nodes) e.locations.push_back(n->loc);
    e.path = currentPath();
  }

  void countValue() {
    if (++values_ > options_.maxValues) {
      if (!aborted_) {
        errors_.emplace_back("The response would hold more than " +
                             std::to_string(options_.maxValues) +
                             " values; execution was stopped.");
      }
      aborted_ = true;
      throw Aborted{};
    }
  }

  // --- execution ---

  // Completes the fields of plan on parent into out. False when a non-null field failed, which
  // makes the whole object null.
  bool executeObject(Plan& plan, const Type& type, const Value& parent, Object& out) {
    if (serial_) {
      serial_ = false;  // only the root fields of a mutation run in document order
      bool ok = true;
      for (PlannedField& pf : plan.fields) {
        Value v;
        if (!executeField(pf, type, parent, v)) ok = false;
        out.insert_or_assign(std::string(pf.responseKey), std::move(v));
      }
      return ok;
    }
    for (uint32_t i : plan.sorted) {
      PlannedField& pf = plan.fields[i];
      Value v;
      if (!executeField(pf, type, parent, v)) return false;
      out.emplace_hint(out.end(), pf.responseKey, std::move(v));
    }
    return true;
  }

  bool executeField(PlannedField& pf, const Type& parentType, const Value& parent, Value& out) {
    path_.push_back({pf.responseKey, 0, false});
    const bool ok = resolveField(pf, parentType, parent, out);
    path_.pop_back();
    return ok;
  }

  // Resolves the field's value on parent: __typename, the resolver, or the parent's member.
  // False after a field error (already recorded).
  bool resolve(PlannedField& pf, const Type& parentType, const Value& parent, Value& value) {
    const Field* def = pf.def;
    if (def == &schema_.typenameMetaField()) {
      value = Value(parentType.name);
      return true;
    }
    if (!pf.argsDone) coerceArguments(pf);
    if (!pf.argsOk) {
      fieldError(pf, pf.argsError);
      return false;
    }
    if (def->resolve) {
      Result<Value> r = def->resolve(parent, pf.args, req_.context);
      if (!r) {
        fieldError(pf, r.error().message());
        return false;
      }
      value = std::move(*r);
    } else if (parent.isObject()) {
      auto it = parent.asObject().find(def->name);
      if (it != parent.asObject().end()) value = it->second;
    }
    return true;
  }

  bool resolveField(PlannedField& pf, const Type& parentType, const Value& parent, Value& out) {
    countValue();
    if (!pf.def) return true;  // unknown field: validation rejects it
    Value value;
    if (!resolve(pf, parentType, parent, value)) return !pf.def->type->isNonNull();
    return complete(*pf.def->type, pf, std::move(value), out);
  }

  // --- execution straight into JSON text ---
  // The same completion as below, writing the response text as it goes instead of building
  // Values: a failed non-null value makes the nearest nullable position cut the text back to
  // where that position began and write null there.

  Plan& childPlan(PlannedField& pf, const Type& t) {
    if (!pf.child) {
      pf.child = std::make_unique<Plan>();
      std::vector<const ast::SelectionSet*> sets;
      for (const Selection* n : pf.nodes)
        if (n->selectionSet) sets.push_back(n->selectionSet.get());
      ++depth_;
      collect(*pf.child, t, sets);
      --depth_;
    }
    return *pf.child;
  }

  bool streamObject(Plan& plan, const Type& type, const Value& parent, json::Writer& out) {
    if (!plan.textFields.empty()) {
      std::fill(plan.texts.begin(), plan.texts.end(), std::nullopt);
      type.resolveTexts(parent, req_.context, plan.textFields, plan.texts, plan.scratch);
    }
    out.raw('{');
    for (size_t k = 0; k < plan.sorted.size(); ++k) {
      PlannedField& pf = plan.fields[plan.sorted[k]];
      if (k > 0) out.raw(',');
      out.raw(pf.encodedKey);
      if (pf.text >= 0 ? writeText(plan.texts[static_cast<size_t>(pf.text)], out)
                       : streamText(pf, parent, out)) {
        continue;
      }
      path_.push_back({pf.responseKey, 0, false});
      const bool ok = streamField(pf, type, parent, out);
      path_.pop_back();
      if (!ok) return false;
    }
    out.raw('}');
    return true;
  }

  // Makes room for n more bytes of response, up to a bound: an estimate, never a promise.
  static void reserveFor(json::Writer& out, size_t n) {
    constexpr size_t kMostReserved = size_t{256} << 20;
    n = std::min(n, kMostReserved);
    out.room(n + n / 8);
  }

  // A String field without arguments whose text resolver gives a text: the text goes straight
  // into the response, and true. False, having written nothing, for any other field and for a
  // null, which streamField completes.
  bool streamText(PlannedField& pf, const Value& parent, json::Writer& out) {
    if (pf.def == nullptr || !pf.def->resolveText) return false;
    return writeText(pf.def->resolveText(parent, req_.context, scratch_), out);
  }

  // Writes a resolved text, and true; false, having written nothing, for null.
  bool writeText(const std::optional<std::string_view>& text, json::Writer& out) {
    if (!text) return false;
    countValue();
    out.string(*text);
    return true;
  }

  bool streamField(PlannedField& pf, const Type& parentType, const Value& parent,
                   json::Writer& out) {
    countValue();
    if (!pf.def) {
      out.raw(std::string_view("null"));
      return true;
    }
    Value value;
    if (!resolve(pf, parentType, parent, value)) {
      out.raw(std::string_view("null"));
      return !pf.def->type->isNonNull();
    }
    return streamComplete(*pf.def->type, pf, std::move(value), out);
  }

  bool streamComplete(const Type& t, PlannedField& pf, Value&& value, json::Writer& out) {
    if (t.kind == TypeKind::NonNull) {
      if (value.isNull()) {
        fieldError(pf, "Field \"" + parentName(pf) + "\" is non-null but resolved to null.");
        return false;
      }
      return streamInner(*t.ofType, pf, std::move(value), out);
    }
    if (value.isNull()) {
      out.raw(std::string_view("null"));
      return true;
    }
    const size_t mark = out.size();
    if (!streamInner(t, pf, std::move(value), out)) {
      out.cutTo(mark);
      out.raw(std::string_view("null"));
    }
    return true;
  }

  bool streamInner(const Type& t, PlannedField& pf, Value&& value, json::Writer& out) {
    switch (t.kind) {
      case TypeKind::Scalar:
        if (t.scalar == ScalarKind::String && value.isText()) {
          out.string(value.asText());
          return true;
        }
        [[fallthrough]];
      case TypeKind::Enum: {
        auto r = t.scalar == ScalarKind::Custom ? Result<Value>(std::move(value))
                                                : serializeLeaf(t, value);
        if (!r) {
          fieldError(pf, r.error().message());
          return false;
        }
        switch (r->kind()) {
          case Kind::Text:
            out.string(r->asText());
            break;
          case Kind::Integer:
            out.integer(r->asInteger());
            break;
          case Kind::Float:
            out.number(r->asFloat());
            break;
          case Kind::Boolean:
            out.raw(std::string_view(r->asBoolean() ? "true" : "false"));
            break;
          default:
            out.value(*r);
            break;
        }
        return true;
      }
      case TypeKind::List: {
        if (!value.isList()) {
          fieldError(pf, "Expected a list as the value of field \"" + parentName(pf) + "\", got " +
                             printJSON(value) + ".");
          return false;
        }
        List& items = value.asList();
        out.raw('[');
        const size_t listBegin = out.size();
        path_.push_back({{}, 0, true});
        for (size_t i = 0; i < items.size(); ++i) {
          countValue();
          if (i) out.raw(',');
          path_.back().index = i;
          if (!streamComplete(*t.ofType, pf, std::move(items[i]), out)) {
            path_.pop_back();
            return false;
          }
          // A long list makes room for items the size of its first, so that the text is not
          // copied over and over as it grows.
          if (i == 0) reserveFor(out, (out.size() - listBegin + 1) * (items.size() - 1));
        }
        path_.pop_back();
        out.raw(']');
        return true;
      }
      case TypeKind::Object: {
        Plan& plan = childPlan(pf, t);
        ++depth_;
        const bool ok = streamObject(plan, t, value, out);
        --depth_;
        return ok;
      }
      default:
        fieldError(pf, "Type \"" + t.toString() + "\" cannot be completed.");
        return false;
    }
  }

  // Completes value at a position of type t. A failure at a nullable position becomes null
  // there; at a non-null position it returns false so that the parent becomes null.
  bool complete(const Type& t, PlannedField& pf, Value&& value, Value& out) {
    if (t.kind == TypeKind::NonNull) {
      if (!completeInner(*t.ofType, pf, std::move(value), out)) return false;
      if (out.isNull()) {
        fieldError(pf, "Field \"" + parentName(pf) + "\" is non-null but resolved to null.");
        return false;
      }
      return true;
    }
    if (!completeInner(t, pf, std::move(value), out)) out = Value();
    return true;
  }

  static std::string parentName(const PlannedField& pf) {
    return pf.parentType->name + "." + pf.def->name;
  }

  bool completeInner(const Type& t, PlannedField& pf, Value&& value, Value& out) {
    if (value.isNull()) {
      out = Value();
      return true;
    }
    switch (t.kind) {
      case TypeKind::Scalar:
        // Fast paths for values already in their serialized form.
        if ((t.scalar == ScalarKind::String && value.isText()) ||
            (t.scalar == ScalarKind::Boolean && value.isBoolean()) ||
            t.scalar == ScalarKind::Custom) {
          out = std::move(value);
          return true;
        }
        [[fallthrough]];
      case TypeKind::Enum: {
        auto r = serializeLeaf(t, value);
        if (!r) {
          fieldError(pf, r.error().message());
          return false;
        }
        out = std::move(*r);
        return true;
      }
      case TypeKind::List: {
        if (!value.isList()) {
          fieldError(pf, "Expected a list as the value of field \"" + parentName(pf) + "\", got " +
                             printJSON(value) + ".");
          return false;
        }
        List& items = value.asList();
        List result;
        result.reserve(items.size());
        path_.push_back({{}, 0, true});
        bool ok = true;
        for (size_t i = 0; i < items.size(); ++i) {
          countValue();
          path_.back().index = i;
          Value& item = result.emplace_back();
          if (!complete(*t.ofType, pf, std::move(items[i]), item)) {
            ok = false;
            break;
          }
        }
        path_.pop_back();
        if (!ok) return false;
        out = Value(std::move(result));
        return true;
      }
      case TypeKind::Object: {
        Plan& plan = childPlan(pf, t);
        Object obj;
        ++depth_;
        const bool ok = executeObject(plan, t, value, obj);
        --depth_;
        if (!ok) return false;
        out = Value(std::move(obj));
        return true;
      }
      default:
        fieldError(pf, "Type \"" + t.toString() + "\" cannot be completed.");
        return false;
    }
  }

  struct PathElement {
    std::string_view key;
    size_t index;
    bool isIndex;
  };

  const Schema& schema_;
  const Document& doc_;
  const Request& req_;
  const ExecuteOptions& options_;
  std::unordered_map<std::string_view, const ast::Fragment*> fragments_;
  detail::TypeArena types_;
  Object variables_;
  std::vector<GraphQLError> errors_;
  std::vector<PathElement> path_;
  std::string scratch_;  // lent to text resolvers
  size_t values_ = 0;
  size_t depth_ = 0;
  bool serial_ = false;
  bool aborted_ = false;

 public:
  Response runGuarded() {
    try {
      return run();
    } catch (const Aborted&) {
      Response r;
      r.errors = std::move(errors_);
      return r;
    }
  }

  // Appends the whole response; a request stopped by a limit gets data null.
  void runJSONGuarded(std::string& out) {
    {
      json::Writer writer(out);
      writer.raw(std::string_view("{\"data\":"));
      const size_t mark = writer.size();
      try {
        runJSON(writer);
      } catch (const Aborted&) {
        writer.cutTo(mark);
        writer.raw(std::string_view("null"));
      }
    }
    appendErrors(out, errors_);
    out += '}';
  }
};

void appendError(std::string& out, const GraphQLError& e) {
  out += "{\"message\":";
  json::appendString(out, e.message);
  out += ",\"locations\":[";
  for (size_t i = 0; i < e.locations.size(); ++i) {
    if (i) out += ',';
    out += "{\"line\":";
    json::appendInteger(out, e.locations[i].line);
    out += ",\"column\":";
    json::appendInteger(out, e.locations[i].column);
    out += '}';
  }
  out += ']';
  if (e.path) {
    out += ",\"path\":";
    json::write(out, Value(*e.path));
  }
  out += '}';
}

void appendErrors(std::string& out, const std::vector<GraphQLError>& errors) {
  if (errors.empty()) return;
  out += ",\"errors\":[";
  for (size_t i = 0; i < errors.size(); ++i) {
    if (i) out += ',';
    appendError(out, errors[i]);
  }
  out += ']';
}

}  // namespace

Response executeDocument(const Schema& schema, const Document& document, const Request& request,
                         const ExecuteOptions& options) {
  Executor executor(schema, document, request, options);
  return executor.runGuarded();
}

Response execute(const Schema& schema, const Request& request, const ExecuteOptions& options) {
  ParseOptions parseOptions;
  parseOptions.sourceName = options.sourceName;
  auto doc = parse(request.query, parseOptions);
  Response response;
  if (!doc) {
    response.errors.push_back(std::move(doc.error()));
    return response;
  }
  response.errors = validate(schema, *doc);
  if (!response.errors.empty()) return response;
  return executeDocument(schema, *doc, request, options);
}

void appendResponseJSON(std::string& out, const Response& response) {
  out += "{\"data\":";
  json::write(out, response.data);
  appendErrors(out, response.errors);
  out += '}';
}

void executeJSON(std::string& out, const Schema& schema, const Request& request,
                 const ExecuteOptions& options) {
  ParseOptions parseOptions;
  parseOptions.sourceName = options.sourceName;
  auto doc = parse(request.query, parseOptions);
  if (!doc) {
    out += "{\"data\":null";
    appendErrors(out, {doc.error()});
    out += '}';
    return;
  }
  const std::vector<GraphQLError> errors = validate(schema, *doc);
  if (!errors.empty()) {
    out += "{\"data\":null";
    appendErrors(out, errors);
    out += '}';
    return;
  }
  Executor executor(schema, *doc, request, options);
  executor.runJSONGuarded(out);
}

std::string encodeResponse(const Response& response) {
  std::string out;
  appendResponseJSON(out, response);
  return out;
}

}  // namespace gridmill::gql
