#include "gql/validate.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "gql/limits.h"
#include "gql/schema_internal.h"
#include "gql/values.h"

namespace gridmill::gql {
namespace {

using ast::Selection;
using ast::ValueKind;
using ast::ValueNode;

std::string quoted(std::string_view s) {
  std::string out = "\"";
  out += s;
  out += '"';
  return out;
}

// A use of a variable: where, and the type its position expects.
struct VariableUsage {
  std::string_view name;
  SourceLocation loc;
  const Type* expected = nullptr;  // null when the position's type is unknown
  bool locationHasDefault = false;
};

// What the walk learns about one operation or fragment definition.
struct DefinitionFacts {
  std::vector<VariableUsage> usages;
  std::vector<std::pair<std::string_view, SourceLocation>> spreads;  // fragment name, location
};

// A field found while checking that fields can be merged.
struct FieldEntry {
  const Selection* node = nullptr;
  const Type* parent = nullptr;
  const Field* def = nullptr;
  const FieldEntry* from = nullptr;  // the field whose selection set holds this one
};

// A selection set to merge: its parent type and the field that holds it (null at the top).
struct MergeSource {
  const ast::SelectionSet* set;
  const Type* parent;
  const FieldEntry* from;
};

class Validator {
 public:
  Validator(const Schema& schema, const Document& doc) : schema_(schema), doc_(doc) {}

  std::vector<GraphQLError> run() {
    indexFragments();
    checkOperationNames();
    // The walk of every definition: fields, arguments, values, directives, fragment spreads.
    std::vector<DefinitionFacts> opFacts(doc_.operations.size());
    for (size_t i = 0; i < doc_.operations.size() && !full_; ++i)
      walkOperation(doc_.operations[i], opFacts[i]);
    fragmentFacts_.resize(doc_.fragments.size());
    for (size_t i = 0; i < doc_.fragments.size() && !full_; ++i)
      walkFragment(doc_.fragments[i], fragmentFacts_[i]);
    const bool cycles = checkFragmentCycles();
    checkUnusedFragments(opFacts);
    for (size_t i = 0; i < doc_.operations.size() && !full_; ++i)
      checkOperationVariables(doc_.operations[i], opFacts[i]);
    if (!cycles) checkMerging();
    return std::move(errors_);
  }

 private:
  // --- errors ---

  void report(std::string message, std::vector<SourceLocation> locations) {
    if (full_) return;
    if (errors_.size() >= limits::kMaxValidationErrors) {
      errors_.emplace_back("Too many validation errors; validation stopped.");
      full_ = true;
      return;
    }
    errors_.emplace_back(std::move(message), std::move(locations));
  }

  // --- document-level rules ---

  void indexFragments() {
    for (size_t i = 0; i < doc_.fragments.size(); ++i) {
      const auto& f = doc_.fragments[i];
      auto [it, fresh] = fragmentIndex_.emplace(f.name, i);
      if (!fresh) {
        report("Fragment " + quoted(f.name) + " is defined more than once.",
               {doc_.fragments[it->second].nameLoc, f.nameLoc});
      }
    }
  }

  const ast::Fragment* fragment(std::string_view name) const {
    auto it = fragmentIndex_.find(name);
    return it == fragmentIndex_.end() ? nullptr : &doc_.fragments[it->second];
  }

  void checkOperationNames() {
    std::unordered_map<std::string_view, const ast::Operation*> seen;
    for (const auto& op : doc_.operations) {
      if (op.name.empty()) {
        if (doc_.operations.size() > 1)
          report("An anonymous operation must be the only operation of its document.", {op.loc});
        continue;
      }
      auto [it, fresh] = seen.emplace(op.name, &op);
      if (!fresh)
        report("Operation " + quoted(op.name) + " is defined more than once.",
               {it->second->nameLoc, op.nameLoc});
    }
  }

  // Reports every cycle of fragment spreads once; true when there is one.
  bool checkFragmentCycles() {
    const size_t n = doc_.fragments.size();
    enum : uint8_t { Unvisited, OnPath, Done };
    std::vector<uint8_t> state(n, Unvisited);
    bool found = false;
    struct Frame {
      size_t fragment;
      size_t next;  // the next spread to follow
    };
    for (size_t start = 0; start < n && !full_; ++start) {
      if (state[start] != Unvisited || fragmentIndex_.at(doc_.fragments[start].name) != start)
        continue;
      std::vector<Frame> stack{{start, 0}};
      std::vector<SourceLocation> spreadPath;  // the spread locations along the stack
      state[start] = OnPath;
      while (!stack.empty()) {
        Frame& top = stack.back();
        const auto& spreads = fragmentFacts_[top.fragment].spreads;
        if (top.next >= spreads.size()) {
          state[top.fragment] = Done;
          stack.pop_back();
          if (!spreadPath.empty()) spreadPath.pop_back();
          continue;
        }
        const auto& [name, loc] = spreads[top.next++];
        auto it = fragmentIndex_.find(name);
        if (it == fragmentIndex_.end()) continue;
        const size_t target = it->second;
        if (state[target] == OnPath) {
          // The cycle runs from target's frame to the top of the stack.
          size_t from = 0;
          while (stack[from].fragment != target) ++from;
          std::string via;
          for (size_t i = from + 1; i < stack.size(); ++i) {
            via += via.empty() ? " through " : ", ";
            via += quoted(doc_.fragments[stack[i].fragment].name);
          }
          std::vector<SourceLocation> locs(spreadPath.begin() + static_cast<ptrdiff_t>(from),
                                           spreadPath.end());
          locs.push_back(loc);
          report("Fragment " + quoted(doc_.fragments[target].name) + " spreads itself" + via + ".",
                 std::move(locs));
          found = true;
          continue;
        }
        if (state[target] == Done) continue;
        state[target] = OnPath;
        spreadPath.push_back(loc);
        stack.push_back({target, 0});
      }
    }
    return found;
  }

  // The fragments that an operation spreads, directly or through other fragments.
  std::vector<size_t> reachableFragments(const DefinitionFacts& facts) {
    std::vector<size_t> out;
    std::vector<bool> seen(doc_.fragments.size(), false);
    auto visit = [&](const DefinitionFacts& f) {
      for (const auto& [name, loc] : f.spreads) {
        auto it = fragmentIndex_.find(name);
        if (it == fragmentIndex_.end() || seen[it->second]) continue;
        seen[it->second] = true;
        out.push_back(it->second);
      }
    };
    visit(facts);
    for (size_t i = 0; i < out.size(); ++i) visit(fragmentFacts_[out[i]]);
    return out;
  }

  void checkUnusedFragments(const std::vector<DefinitionFacts>& opFacts) {
    std::vector<bool> used(doc_.fragments.size(), false);
    for (const auto& facts : opFacts)
      for (size_t i : reachableFragments(facts)) used[i] = true;
    for (size_t i = 0; i < doc_.fragments.size(); ++i) {
      if (fragmentIndex_.at(doc_.fragments[i].name) != i) continue;
      if (!used[i])
        report("Fragment " + quoted(doc_.fragments[i].name) + " is not used by any operation.",
               {doc_.fragments[i].loc});
    }
  }

  // --- variables of an operation ---

  static bool typesCompatible(const Type* var, const Type* loc) {
    if (loc->isNonNull()) {
      if (!var->isNonNull()) return false;
      return typesCompatible(var->ofType, loc->ofType);
    }
    if (var->isNonNull()) return typesCompatible(var->ofType, loc);
    if (loc->isList()) return var->isList() && typesCompatible(var->ofType, loc->ofType);
    if (var->isList()) return false;
    return var == loc;
  }

  void checkOperationVariables(const ast::Operation& op, const DefinitionFacts& facts) {
    struct Defined {
      const ast::VariableDefinition* def;
      const Type* type;
      bool used = false;
    };
    std::unordered_map<std::string_view, Defined> defined;
    for (const auto& v : op.variables) {
      auto it = variableTypes_.find(&v);
      defined.emplace(v.name, Defined{&v, it == variableTypes_.end() ? nullptr : it->second});
    }
    std::vector<const VariableUsage*> usages;
    for (const auto& u : facts.usages) usages.push_back(&u);
    for (size_t f : reachableFragments(facts))
      for (const auto& u : fragmentFacts_[f].usages) usages.push_back(&u);
    std::set<std::pair<std::string_view, std::pair<uint32_t, uint32_t>>> reportedUndefined;
    for (const VariableUsage* u : usages) {
      auto it = defined.find(u->name);
      if (it == defined.end()) {
        if (!reportedUndefined.insert({u->name, {u->loc.line, u->loc.column}}).second) continue;
        report(op.name.empty()
                   ? "Variable \"$" + std::string(u->name) + "\" is not defined by the operation."
                   : "Variable \"$" + std::string(u->name) + "\" is not defined by operation " +
                         quoted(op.name) + ".",
               {u->loc, op.loc});
        continue;
      }
      Defined& d = it->second;
      d.used = true;
      if (!d.type || !u->expected) continue;
      const Type* varType = d.type;
      const Type* locType = u->expected;
      if (locType->isNonNull() && !varType->isNonNull()) {
        const bool varDefault = d.def->defaultValue && d.def->defaultValue->kind != ValueKind::Null;
        if (!varDefault && !u->locationHasDefault) {
          reportUsage(u, *d.def, d.type, locType);
          continue;
        }
        locType = locType->ofType;
      }
      if (!typesCompatible(varType, locType)) reportUsage(u, *d.def, d.type, u->expected);
    }
    for (const auto& v : op.variables) {
      auto it = defined.find(v.name);
      if (it != defined.end() && it->second.def == &v && !it->second.used) {
        report(op.name.empty()
                   ? "Variable \"$" + std::string(v.name) + "\" is not used by the operation."
                   : "Variable \"$" + std::string(v.name) + "\" is not used by operation " +
                         quoted(op.name) + ".",
               {v.loc});
      }
    }
  }

  void reportUsage(const VariableUsage* u, const ast::VariableDefinition& def, const Type* varType,
                   const Type* expected) {
    report("Variable \"$" + std::string(u->name) + "\" of type " + quoted(varType->toString()) +
               " cannot be used where the type " + quoted(expected->toString()) + " is expected.",
           {def.loc, u->loc});
  }

  // --- the walk ---

  void walkOperation(const ast::Operation& op, DefinitionFacts& facts) {
    const Type* root = nullptr;
    DirectiveLocation where = DirectiveLocation::Query;
    switch (op.type) {
      case ast::OperationType::Query:
        root = schema_.queryType();
        break;
      case ast::OperationType::Mutation:
        root = schema_.mutationType();
        where = DirectiveLocation::Mutation;
        break;
      case ast::OperationType::Subscription:
        root = schema_.subscriptionType();
        where = DirectiveLocation::Subscription;
        break;
    }
    // Variable definitions.
    std::unordered_map<std::string_view, const ast::VariableDefinition*> seen;
    for (const auto& v : op.variables) {
      auto [it, fresh] = seen.emplace(v.name, &v);
      if (!fresh)
        report("Variable \"$" + std::string(v.name) + "\" is defined more than once.",
               {it->second->nameLoc, v.nameLoc});
      const ast::TypeNode& named = v.type.namedType();
      const Type* type = types_.resolve(schema_, v.type);
      if (!type) {
        report("Unknown type " + quoted(named.name) + ".", {named.loc});
      } else if (!type->isInputType()) {
        report("Variable \"$" + std::string(v.name) + "\" cannot have the type " +
                   quoted(type->toString()) + ", which is not an input type.",
               {v.type.loc});
      } else {
        variableTypes_.emplace(&v, type);
        if (v.defaultValue) checkValue(*v.defaultValue, *type, facts);
      }
      checkDirectives(v.directives, DirectiveLocation::VariableDefinition, facts);
    }
    checkDirectives(op.directives, where, facts);
    walkSelectionSet(op.selectionSet, root, facts);
  }

  void walkFragment(const ast::Fragment& f, DefinitionFacts& facts) {
    const Type* type = schema_.findType(f.typeCondition);
    if (!type) {
      report("Unknown type " + quoted(f.typeCondition) + ".", {f.typeConditionLoc});
    } else if (!type->isComposite()) {
      report("Fragment " + quoted(f.name) + " cannot apply to " + quoted(f.typeCondition) +
                 ", which is not an object type.",
             {f.typeConditionLoc});
      type = nullptr;
    }
    checkDirectives(f.directives, DirectiveLocation::FragmentDefinition, facts);
    walkSelectionSet(f.selectionSet, type, facts);
  }

  void walkSelectionSet(const ast::SelectionSet& set, const Type* parent, DefinitionFacts& facts) {
    for (const Selection& sel : set.selections) {
      if (full_) return;
      switch (sel.kind) {
        case Selection::Kind::Field:
          walkField(sel, parent, facts);
          break;
        case Selection::Kind::InlineFragment: {
          const Type* type = parent;
          if (!sel.typeCondition.empty()) {
            type = schema_.findType(sel.typeCondition);
            if (!type) {
              report("Unknown type " + quoted(sel.typeCondition) + ".", {sel.typeConditionLoc});
            } else if (!type->isComposite()) {
              report("An inline fragment cannot apply to " + quoted(sel.typeCondition) +
                         ", which is not an object type.",
                     {sel.typeConditionLoc});
              type = nullptr;
            } else if (parent && type != parent) {
              report("An inline fragment on " + quoted(type->name) + " can never apply within " +
                         quoted(parent->name) + ".",
                     {sel.loc});
            }
          }
          checkDirectives(sel.directives, DirectiveLocation::InlineFragment, facts);
          walkSelectionSet(*sel.selectionSet, type, facts);
          break;
        }
        case Selection::Kind::FragmentSpread: {
          facts.spreads.emplace_back(sel.name, sel.loc);
          const ast::Fragment* f = fragment(sel.name);
          if (!f) {
            report("Unknown fragment " + quoted(sel.name) + ".", {sel.nameLoc});
          } else if (parent) {
            const Type* type = schema_.findType(f->typeCondition);
            if (type && type->isComposite() && type != parent)
              report("Fragment " + quoted(sel.name) + " on " + quoted(type->name) +
                         " can never apply within " + quoted(parent->name) + ".",
                     {sel.loc});
          }
          checkDirectives(sel.directives, DirectiveLocation::FragmentSpread, facts);
          break;
        }
      }
    }
  }

  void walkField(const Selection& sel, const Type* parent, DefinitionFacts& facts) {
    const Field* def = parent ? schema_.fieldFor(*parent, sel.name) : nullptr;
    if (parent && !def) {
      report("Cannot query field " + quoted(sel.name) + " on type " + quoted(parent->name) + ".",
             {sel.loc});
    }
    checkArguments(sel.arguments, def ? &def->args : nullptr, facts, [&](std::string_view arg) {
      return "Field " + quoted(parent->name + "." + std::string(sel.name)) + " has no argument " +
             quoted(arg) + ".";
    });
    if (def) {
      for (const InputValue& a : def->args) {
        if (!a.type->isNonNull() || a.defaultValue) continue;
        bool given = false;
        for (const auto& x : sel.arguments) given = given || x.name == a.name;
        if (!given)
          report("Field " + quoted(parent->name + "." + std::string(sel.name)) +
                     " requires the argument " + quoted(a.name) + " of type " +
                     quoted(a.type->toString()) + ".",
                 {sel.loc});
      }
    }
    checkDirectives(sel.directives, DirectiveLocation::Field, facts);
    const Type* named = def ? &def->type->named() : nullptr;
    if (named) {
      if (named->isLeaf() && sel.selectionSet) {
        report("Field " + quoted(sel.name) + " of type " + quoted(def->type->toString()) +
                   " has no subfields to select.",
               {sel.selectionSet->loc});
      } else if (!named->isLeaf() && !sel.selectionSet) {
        report("Field " + quoted(sel.name) + " of type " + quoted(def->type->toString()) +
                   " needs a selection of subfields, such as \"" + std::string(sel.name) +
                   " { ... }\".",
               {sel.loc});
      }
    }
    if (sel.selectionSet)
      walkSelectionSet(*sel.selectionSet, named && named->isComposite() ? named : nullptr, facts);
  }

  template <class UnknownMessage>
  void checkArguments(const std::vector<ast::Argument>& args, const std::vector<InputValue>* defs,
                      DefinitionFacts& facts, UnknownMessage unknown) {
    std::unordered_map<std::string_view, size_t> seen;
    for (size_t i = 0; i < args.size(); ++i) {
      const ast::Argument& a = args[i];
      auto [first, fresh] = seen.emplace(a.name, i);
      if (!fresh)
        report("Argument " + quoted(a.name) + " is given more than once.",
               {args[first->second].loc, a.loc});
      const InputValue* def = nullptr;
      if (defs) {
        for (const InputValue& d : *defs)
          if (d.name == a.name) def = &d;
        if (!def) report(unknown(a.name), {a.loc});
      }
      if (def) {
        checkValue(a.value, *def->type, facts, def->defaultValue.has_value());
      } else {
        collectVariables(a.value, facts);
      }
    }
  }

  void checkDirectives(const std::vector<ast::Directive>& dirs, DirectiveLocation where,
                       DefinitionFacts& facts) {
    std::unordered_map<std::string_view, size_t> seen;
    for (size_t i = 0; i < dirs.size(); ++i) {
      const ast::Directive& d = dirs[i];
      auto [first, fresh] = seen.emplace(d.name, i);
      const Directive* def = schema_.findDirective(d.name);
      if (!def) {
        report("Unknown directive \"@" + std::string(d.name) + "\".", {d.loc});
        for (const auto& a : d.arguments) collectVariables(a.value, facts);
        continue;
      }
      if (!def->allows(where)) {
        report("Directive \"@" + std::string(d.name) + "\" is not allowed on " +
                   std::string(directiveLocationName(where)) + ".",
               {d.loc});
      }
      if (!def->repeatable && !fresh) {
        report("Directive \"@" + std::string(d.name) + "\" is repeated at one location.",
               {dirs[first->second].loc, d.loc});
      }
      checkArguments(d.arguments, &def->args, facts, [&](std::string_view arg) {
        return "Directive \"@" + std::string(d.name) + "\" has no argument " + quoted(arg) + ".";
      });
      for (const InputValue& a : def->args) {
        if (!a.type->isNonNull() || a.defaultValue) continue;
        bool given = false;
        for (const auto& x : d.arguments) given = given || x.name == a.name;
        if (!given)
          report("Directive \"@" + std::string(d.name) + "\" requires the argument " +
                     quoted(a.name) + " of type " + quoted(a.type->toString()) + ".",
                 {d.loc});
      }
    }
  }

  // Values of correct type, and the variables used in the value with the types their
  // positions expect.
  void checkValue(const ValueNode& v, const Type& type, DefinitionFacts& facts,
                  bool locationHasDefault = false) {
    if (v.kind == ValueKind::Variable) {
      facts.usages.push_back({v.text, v.loc, &type, locationHasDefault});
      return;
    }
    const Type& inner = type.isNonNull() ? *type.ofType : type;
    if (v.kind == ValueKind::List && inner.isList()) {
      for (const auto& e : v.list) checkValue(e, *inner.ofType, facts);
      return;
    }
    if (v.kind != ValueKind::List && inner.isList() && v.kind != ValueKind::Null) {
      checkValue(v, *inner.ofType, facts);
      return;
    }
    std::string why;
    if (!isValidLiteral(v, type, why)) {
      report(why, {v.loc});
    }
    collectVariables(v, facts);
  }

  // Variables inside a value whose position has no known type.
  void collectVariables(const ValueNode& v, DefinitionFacts& facts) {
    switch (v.kind) {
      case ValueKind::Variable:
        facts.usages.push_back({v.text, v.loc, nullptr, false});
        break;
      case ValueKind::List:
        for (const auto& e : v.list) collectVariables(e, facts);
        break;
      case ValueKind::Object:
        for (const auto& f : v.fields) collectVariables(f.value, facts);
        break;
      default:
        break;
    }
  }

  // --- overlapping fields can be merged ---

  struct MergeState {
    size_t work = 0;
    bool stopped = false;
    std::set<std::pair<const Selection*, const Selection*>> reported;
  };

  void checkMerging() {
    MergeState state;
    for (const auto& op : doc_.operations) {
      if (full_ || state.stopped) return;
      const Type* root = op.type == ast::OperationType::Query      ? schema_.queryType()
                         : op.type == ast::OperationType::Mutation ? schema_.mutationType()
                                                                   : nullptr;
      if (!root) continue;
      checkMergedSet({{&op.selectionSet, root, nullptr}}, state, 0);
    }
    // Fragments are checked where they are spread; an unused fragment, which is an error
    // anyway, on its own.
    for (const auto& f : doc_.fragments) {
      if (full_ || state.stopped) return;
      const Type* type = schema_.findType(f.typeCondition);
      if (type && type->isComposite()) checkMergedSet({{&f.selectionSet, type, nullptr}}, state, 0);
    }
  }

  bool spendWork(MergeState& state, size_t depth) {
    if (state.stopped) return false;
    if (depth > limits::kMaxExpandedDepth) {
      report("Query nesting exceeds the maximum depth of " +
                 std::to_string(limits::kMaxExpandedDepth) + " levels.",
             {});
      state.stopped = true;
      return false;
    }
    if (++state.work > limits::kMaxMergeWork) {
      report("Query is too complex to validate: its fragments expand to more than " +
                 std::to_string(limits::kMaxMergeWork) + " fields.",
             {});
      state.stopped = true;
      return false;
    }
    return true;
  }

  void collectForMerge(const ast::SelectionSet& set, const Type* parent, const FieldEntry* from,
                       std::vector<std::string_view>& order,
                       std::unordered_map<std::string_view, std::vector<FieldEntry>>& groups,
                       std::unordered_set<const ast::Fragment*>& visited, MergeState& state,
                       size_t depth) {
    if (!spendWork(state, depth)) return;
    for (const Selection& sel : set.selections) {
      if (state.stopped) return;
      switch (sel.kind) {
        case Selection::Kind::Field: {
          if (!spendWork(state, depth)) return;
          auto& group = groups[sel.responseKey()];
          if (group.empty()) order.push_back(sel.responseKey());
          group.push_back(
              {&sel, parent, parent ? schema_.fieldFor(*parent, sel.name) : nullptr, from});
          break;
        }
        case Selection::Kind::InlineFragment: {
          const Type* type =
              sel.typeCondition.empty() ? parent : schema_.findType(sel.typeCondition);
          collectForMerge(*sel.selectionSet, type, from, order, groups, visited, state, depth + 1);
          break;
        }
        case Selection::Kind::FragmentSpread: {
          const ast::Fragment* f = fragment(sel.name);
          if (!f || !visited.insert(f).second) break;
          collectForMerge(f->selectionSet, schema_.findType(f->typeCondition), from, order, groups,
                          visited, state, depth + 1);
          break;
        }
      }
    }
  }

  static std::string argumentsKey(const Selection& s) {
    std::vector<std::string> parts;
    for (const auto& a : s.arguments)
      parts.push_back(std::string(a.name) + ":" + printLiteral(a.value));
    std::sort(parts.begin(), parts.end());
    std::string key;
    for (const auto& p : parts) {
      key += p;
      key += '\n';
    }
    return key;
  }

  // Whether two types give responses of the same shape: the same wrappers, and the same type
  // where they are leaves.
  static bool sameShape(const Type* a, const Type* b) {
    while (true) {
      if (a->isNonNull() || b->isNonNull()) {
        if (!a->isNonNull() || !b->isNonNull()) return false;
        a = a->ofType;
        b = b->ofType;
        continue;
      }
      if (a->isList() || b->isList()) {
        if (!a->isList() || !b->isList()) return false;
        a = a->ofType;
        b = b->ofType;
        continue;
      }
      if (a->isLeaf() || b->isLeaf()) return a == b;
      return true;
    }
  }

  // Reports a conflict at the outermost pair of fields whose sub-selections hold it, naming the
  // response keys on the way down and locating every field of both chains.
  void reportConflict(const std::string& reason, const FieldEntry& a, const FieldEntry& b) {
    std::vector<const FieldEntry*> chainA{&a};
    std::vector<const FieldEntry*> chainB{&b};
    while (chainA.back()->from && chainB.back()->from &&
           chainA.back()->from->node != chainB.back()->from->node) {
      chainA.push_back(chainA.back()->from);
      chainB.push_back(chainB.back()->from);
    }
    std::string message = "Fields " + quoted(chainA.back()->node->responseKey()) + " conflict: ";
    for (size_t i = chainA.size() - 1; i > 0; --i)
      message += "subfields " + quoted(chainA[i - 1]->node->responseKey()) + " conflict: ";
    message += reason + "; give them different aliases to fetch both.";
    std::vector<SourceLocation> locations;
    for (size_t i = chainA.size(); i > 0; --i) locations.push_back(chainA[i - 1]->node->loc);
    for (size_t i = chainB.size(); i > 0; --i) locations.push_back(chainB[i - 1]->node->loc);
    report(std::move(message), std::move(locations));
  }

  // Checks that the fields of one response key in the merged selection sets can be merged, then
  // the merged sub-selections of each key.
  void checkMergedSet(const std::vector<MergeSource>& sets, MergeState& state, size_t depth) {
    std::vector<std::string_view> order;
    std::unordered_map<std::string_view, std::vector<FieldEntry>> groups;
    std::unordered_set<const ast::Fragment*> visited;
    for (const MergeSource& s : sets)
      collectForMerge(*s.set, s.parent, s.from, order, groups, visited, state, depth);
    for (std::string_view key : order) {
      if (state.stopped || full_) return;
      const auto& group = groups[key];
      bool conflict = false;
      const FieldEntry& first = group[0];
      for (size_t i = 1; i < group.size() && !conflict; ++i) {
        const FieldEntry& other = group[i];
        if (!first.def || !other.def) continue;
        std::string reason;
        const bool sameParent = first.parent == other.parent || !first.parent || !other.parent ||
                                !first.parent->isComposite() || !other.parent->isComposite();
        if (sameParent && first.node->name != other.node->name) {
          reason = quoted(first.node->name) + " and " + quoted(other.node->name) +
                   " are different fields";
        } else if (sameParent && argumentsKey(*first.node) != argumentsKey(*other.node)) {
          reason = "they have different arguments";
        } else if (!sameShape(first.def->type, other.def->type)) {
          reason = "they return the types " + quoted(first.def->type->toString()) + " and " +
                   quoted(other.def->type->toString());
        }
        if (!reason.empty()) {
          conflict = true;
          if (state.reported.insert({first.node, other.node}).second)
            reportConflict(reason, first, other);
        }
      }
      if (conflict) continue;
      std::vector<MergeSource> sub;
      for (const FieldEntry& e : group) {
        if (!e.node->selectionSet || !e.def) continue;
        const Type& named = e.def->type->named();
        if (named.isComposite()) sub.push_back({e.node->selectionSet.get(), &named, &e});
      }
      if (!sub.empty()) checkMergedSet(sub, state, depth + 1);
    }
  }

  const Schema& schema_;
  const Document& doc_;
  std::vector<GraphQLError> errors_;
  bool full_ = false;
  detail::TypeArena types_;
  std::unordered_map<std::string_view, size_t> fragmentIndex_;  // name -> first definition
  std::vector<DefinitionFacts> fragmentFacts_;
  std::unordered_map<const ast::VariableDefinition*, const Type*> variableTypes_;
};

}  // namespace

std::vector<GraphQLError> validate(const Schema& schema, const Document& document) {
  Validator v(schema, document);
  return v.run();
}

}  // namespace gridmill::gql
