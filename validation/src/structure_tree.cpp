/*
 * Walks a document's structure tree from the catalog's /StructTreeRoot, checks each structure
 * element against the rules the caller demands, and collects the findings into a
 * StructureTreeSummary. inspect_structure_tree reads the role map into a RoleMapIndex, then runs a
 * StructureWalk over the root's /K. The walk keeps its own frame stack, so nesting never uses the
 * call stack, and tracks ancestors to stop cycles. It memoizes walks of shared indirect /K values
 * so they can be replayed by step count when they produced no findings. Table rules go to
 * inspect_table and are cached per table element. The H-versus-Hn findings are settled only after
 * the whole walk.
 */
#include "structure_tree.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <map>
#include <tuple>
#include <unordered_set>

#include "catalog.h"
#include "language.h"
#include "object_resolution.h"
#include "structure_roles.h"
#include "structure_tables.h"
#include "unicode_names.h"

namespace dorv::document_features {

// Maps exactly "H1" through "H6" to 1..6. The size and digit checks make "H", "H0", "H7" and
// longer names such as "H10" give nullopt.
std::optional<uint8_t> heading_level(std::optional<std::string_view> type) {
    if (!type || type->size() != 2 || (*type)[0] != 'H')
        return std::nullopt;
    const char digit = (*type)[1];
    if (digit < '1' || digit > '6')
        return std::nullopt;
    return static_cast<uint8_t>(digit - '0');
}

// Collects every indirect reference found in `values` or in arrays nested in it, at any depth.
// References are inserted as they stand, without resolving them, so a reference that points to an
// array does not have its members visited. Other object kinds are skipped, and the set drops
// duplicates.
void collect_object_references(std::span<const pdf::Object> values, std::set<PdfObjectId>& ids) {
    // Arrays nest as deep as the file stores them: a heap stack of array cursors keeps
    // the visiting order of a recursive search without using the call stack.
    struct Cursor {
        std::span<const pdf::Object> items;
        size_t next = 0;
    };
    std::vector<Cursor> stack{{values, 0}};
    while (!stack.empty()) {
        Cursor& top = stack.back();
        // An exhausted cursor is dropped, so the enclosing array resumes at its next member.
        if (top.next == top.items.size()) {
            stack.pop_back();
            continue;
        }
        // The cursor is advanced through `top` before any push_back, because a push may reallocate
        // the stack and leave `top` dangling.
        const pdf::Object& value = top.items[top.next++];
        if (value.is_array()) {
            stack.push_back({value.as_array(), 0});
        } else if (value.is_ref()) {
            ids.insert(to_object_id(value.as_ref()));
        }
    }
}

// Reads /RoleMap into name-to-name mappings. A failure to resolve the map or an entry is dropped
// rather than reported, which gives an empty or partial summary. Entries whose targets are not
// names are skipped.
RoleMapSummary inspect_role_map(const pdf::Document& document, const pdf::Object& value,
                                const SafetyLimits& limits) {
    RoleMapSummary summary;
    auto resolved =
        object_resolution::resolve_optional(document, value, limits.max_reference_depth);
    if (!resolved || *resolved == nullptr)
        return summary;
    const pdf::Dictionary* map = (*resolved)->dictionary_based();
    if (map == nullptr)
        return summary;
    uint64_t read = 0;
    for (const auto& [key, entry] : *map) {
        // Reads at most max_object_count entries: with a limit of 2, a three-entry map keeps only
        // the first two in iteration order.
        if (read == limits.max_object_count)
            break;
        ++read;
        auto target =
            object_resolution::resolve_optional(document, entry, limits.max_reference_depth);
        if (!target || *target == nullptr || !(*target)->is_name())
            continue;
        summary.mappings.emplace(key, std::string((*target)->as_name()));
    }
    // A standard type mapped to a different name sets has_standard_remap. Mapping a standard type
    // to itself, such as Table to Table, does not.
    for (const auto& [key, target] : summary.mappings) {
        if (is_standard_structure_type(key) && target != key) {
            summary.has_standard_remap = true;
            break;
        }
    }
    // The cycle search over the kept mappings is bounded by the same object-count limit.
    summary.has_cycle = role_map_has_cycle(summary.mappings, limits.max_object_count);
    return summary;
}

namespace {

// Calls test(value), or, when `value` is an array, test on each of its first
// max_object_count members in order; the first error or true answer ends the calls.
template <typename Test>
Expected<bool, PdfError> any_member(const pdf::Object& value, const SafetyLimits& limits,
                                    Test&& test) {
    if (!value.is_array())
        return test(value);
    const pdf::Array& members = value.as_array();
    // Members beyond max_object_count are never tested. A 10-member array under a limit of 4 tests
    // members 0 to 3 and gives false if none of them answers true.
    const uint64_t count = std::min<uint64_t>(members.size(), limits.max_object_count);
    for (uint64_t i = 0; i < count; ++i) {
        auto found = test(members[i]);
        if (!found || *found)
            return found;
    }
    return false;
}

}  // namespace

using KidList = std::vector<std::pair<const pdf::Dictionary*, std::string_view>>;

// Lists the structure kids of `dictionary` in /K order, each paired with the standard type its /S
// resolves to. A kid is skipped silently when it does not resolve to a dictionary, lacks a name /S
// or has a type that does not resolve. A resolution error ends the list with that error.
Expected<KidList, PdfError> direct_structure_kids(const pdf::Document& document,
                                                  const pdf::Dictionary& dictionary,
                                                  const RoleMapIndex& roles,
                                                  const SafetyLimits& limits) {
    KidList kids;
    const pdf::Object* value = dictionary.find("K");
    if (value == nullptr)
        return kids;
    auto resolved =
        object_resolution::resolve_optional(document, *value, limits.max_reference_depth);
    DORV_TRY(resolved);
    // A /K that references nothing yields no kids.
    if (*resolved == nullptr)
        return kids;
    // Never answers true, so that every member is added.
    auto add = [&](const pdf::Object& kid) -> Expected<bool, PdfError> {
        auto target =
            object_resolution::resolve_optional(document, kid, limits.max_reference_depth);
        DORV_TRY(target);
        if (*target == nullptr || !(*target)->is_dict())
            return false;
        const pdf::Dictionary& dict = (*target)->as_dict();
        const pdf::Object* type = dict.find("S");
        if (type == nullptr || !type->is_name())
            return false;
        auto standard = roles.resolved(type->as_name());
        if (!standard)
            return false;
        // The list is capped by the table grid's row limit, checked before each append. With
        // max_table_grid_rows 500, the 501st accepted kid fails with table_grid_limit for 501 rows
        // and 1 column.
        if (kids.size() >= limits.max_table_grid_rows) {
            return Unexpected(table_grid_limit(limits, kids.size() + 1, 1));
        }
        kids.emplace_back(&dict, *standard);
        return false;
    };
    // any_member treats a single non-array /K as a one-member list.
    DORV_TRY(any_member(**resolved, limits, add));
    return kids;
}

// Builds a RoleMapIndex from raw mappings for callers that have none, so the map is indexed again
// on every call.
Expected<KidList, PdfError> direct_structure_kids(const pdf::Document& document,
                                                  const pdf::Dictionary& dictionary,
                                                  const RoleMap& mappings,
                                                  const SafetyLimits& limits) {
    const RoleMapIndex roles(mappings, limits.max_object_count);
    return direct_structure_kids(document, dictionary, roles, limits);
}

namespace {

// What a /K value inherits from the element that holds it. It is also part of the memo key of
// shared subtrees, so the same value under different parents is walked separately.
struct TraversalContext {
    // The resolved type of the parent, set only when element rules are demanded.
    std::optional<std::string_view> parent_standard_type;  // static storage
    // True when the parent or any ancestor holds /Lang.
    bool parent_has_lang = false;
    // The nearest /Pg page reference from the parent or above.
    std::optional<PdfObjectId> parent_page_id;
};

// Returns the id only when the entry is written as an indirect reference. A direct dictionary or a
// missing key gives nullopt, and the reference is not resolved.
std::optional<PdfObjectId> direct_reference(const pdf::Dictionary& dictionary,
                                            std::string_view key) {
    const pdf::Object* value = dictionary.find(key);
    if (value == nullptr || !value->is_ref())
        return std::nullopt;
    return to_object_id(value->as_ref());
}

// An absent type is in no set, so a type that does not resolve fails every membership test.
bool in(std::optional<std::string_view> type, std::span<const std::string_view> set) {
    return type && std::find(set.begin(), set.end(), *type) != set.end();
}
bool in(std::optional<std::string_view> type, std::initializer_list<std::string_view> set) {
    return in(type, std::span<const std::string_view>(set.begin(), set.size()));
}

// Where an element of a type may stand: its parent's type must be one of `parents`.
struct ParentRule {
    std::string_view type;
    // Only the first `count` entries are parents; the rest of the array holds empty views.
    std::array<std::string_view, 4> parents;
    size_t count;
    // A member pointer into StructureTreeSummary that names the list the finding goes to.
    std::vector<RuleFailure> StructureTreeSummary::*list;
    const char* description;
};
// A rule applies when the element's resolved type equals `type`. An element directly under the
// root has an empty parent type, so a TR there is reported.
constexpr ParentRule kParentRules[] = {
    {"TR",
     {"Table", "THead", "TBody", "TFoot"},
     4,
     &StructureTreeSummary::tr_elements_not_contained_in_table_section,
     "a TR structure element is not contained in a Table, THead, TBody, or TFoot structure "
     "element"},
    {"LI",
     {"L"},
     1,
     &StructureTreeSummary::li_elements_not_contained_in_list,
     "an LI structure element is not contained in an L structure element"},
    {"LBody",
     {"LI"},
     1,
     &StructureTreeSummary::lbody_elements_not_contained_in_li,
     "an LBody structure element is not contained in an LI structure element"},
    {"THead",
     {"Table"},
     1,
     &StructureTreeSummary::thead_elements_not_contained_in_table,
     "a THead structure element is not contained in a Table structure element"},
    {"TBody",
     {"Table"},
     1,
     &StructureTreeSummary::tbody_elements_not_contained_in_table,
     "a TBody structure element is not contained in a Table structure element"},
    {"TFoot",
     {"Table"},
     1,
     &StructureTreeSummary::tfoot_elements_not_contained_in_table,
     "a TFoot structure element is not contained in a Table structure element"},
    {"TH",
     {"TR"},
     1,
     &StructureTreeSummary::th_elements_not_contained_in_tr,
     "a TH structure element is not contained in a TR structure element"},
    {"TD",
     {"TR"},
     1,
     &StructureTreeSummary::td_elements_not_contained_in_tr,
     "a TD structure element is not contained in a TR structure element"},
};

// An indirect /K value reached again (kids that share a subtree, or an array that holds
// itself) is walked again, as often as the paths to it. A walk that recorded nothing but
// steps is replayed from the memo instead; in the others every /K value visited again
// (the shared value and all below it, direct values included, since a table's cells
// and their findings may all be direct) counts against this many repeated visits, so
// that sharing cannot make the walk exponential when the object count is unlimited.
// Under the default limits the object count ends the walk first.
constexpr uint64_t kMaxRepeatedVisits = uint64_t{1} << 20;

// The walk of one structure tree. Kids are visited on a heap stack of frames in the
// order, with the depth counting and the errors, of a recursive pre-order descent, so
// that the nesting of the file cannot exhaust the call stack.
class StructureWalk {
  public:
    // Every reference is borrowed: the document, limits, roles and summary must outlive the walk.
    // `replay_shared` switches on the replay of memoized subtrees.
    StructureWalk(const pdf::Document& document, const SafetyLimits& limits,
                  model::FeatureDemand demand, const RoleMapIndex& roles,
                  StructureTreeSummary& summary, bool replay_shared)
        : document_(document),
          limits_(limits),
          demand_(demand),
          roles_(roles),
          summary_(summary),
          replay_shared_(replay_shared) {}

    // Marks the root's id as an ancestor, so a /K that leads back to the StructTreeRoot is stopped
    // as a cycle instead of being walked as an element.
    void enter_root(PdfObjectId id) { ancestors_.insert(id); }

    // Seeds the stack with the root /K at depth 0 and an empty context, then pops frames until
    // none remain. The first error returns at once and leaves the summary with the findings made
    // so far.
    Expected<void, PdfError> run(const pdf::Object& kids) {
        stack_.push_back(Frame::at(&kids, 0, TraversalContext{}));
        while (!stack_.empty()) {
            // The frame is copied before pop_back because visit and the cases below push new
            // frames.
            Frame frame = stack_.back();
            stack_.pop_back();
            switch (frame.kind) {
                case Frame::Kind::Value:
                    DORV_TRY(visit(frame));
                    break;
                case Frame::Kind::ArrayMembers:
                    // The array frame is pushed back, with `next` advanced, before its member is
                    // pushed. The member and everything it pushes therefore run first and the
                    // remaining members follow, as in a recursive descent.
                    if (frame.next < frame.members->size()) {
                        const pdf::Object* member = &(*frame.members)[frame.next];
                        ++frame.next;
                        stack_.push_back(frame);
                        // Members keep the array frame's depth, which visit already set one level
                        // below the array value.
                        stack_.push_back(Frame::at(member, frame.depth, frame.context));
                    }
                    break;
                case Frame::Kind::LeaveElement:
                    // Runs after all of the element's descendants, so the id stays an ancestor
                    // exactly while its subtree is walked.
                    ancestors_.erase(frame.element);
                    break;
                case Frame::Kind::LeaveSubtree:
                    // Runs after everything below an indirect /K value and completes its memo
                    // entry.
                    close_subtree();
                    break;
            }
        }
        return {};
    }

  private:
    // One pending step of the walk; which fields matter depends on `kind`.
    struct Frame {
        enum class Kind : uint8_t { Value, ArrayMembers, LeaveElement, LeaveSubtree };
        Kind kind = Kind::Value;
        const pdf::Object* value = nullptr;   // Value
        const pdf::Array* members = nullptr;  // ArrayMembers
        size_t next = 0;                      // ArrayMembers
        uint64_t depth = 0;                   // of the value, or of the members
        TraversalContext context;
        // The id to drop from the ancestors once the element's subtree is done.
        PdfObjectId element;  // LeaveElement

        // Builds a Value frame for one /K value or array member.
        static Frame at(const pdf::Object* value, uint64_t depth, TraversalContext context) {
            Frame frame;
            frame.value = value;
            frame.depth = depth;
            frame.context = context;
            return frame;
        }
    };

    // What one walk of an indirect /K value under one context did, for replaying it.
    using SubtreeKey =
        std::tuple<PdfObjectId, std::optional<std::string_view>, bool, std::optional<PdfObjectId>>;
    // The memo of one finished walk, keyed by SubtreeKey, which is the object id plus the
    // inherited context.
    struct Subtree {
        uint64_t steps = 0;   // /K values visited
        uint64_t height = 0;  // deepest visit below the value's own depth
        // True when the walk added no findings and changed no order-dependent state.
        bool replayable = false;
    };
    // A walk of an indirect value that is still in progress; `deepest` gathers the greatest depth
    // reached below it.
    struct OpenSubtree {
        SubtreeKey key;
        uint64_t depth;
        // The counters at entry, subtracted on close to give the subtree's own steps and effects.
        uint64_t steps_before;
        uint64_t effects_before;
        uint64_t deepest;
        bool again;  // the value was reached before: everything below is a repeated visit
    };

    // Two visits of one id share a memo entry only when the parent type, the inherited /Lang flag
    // and the inherited page also match.
    static SubtreeKey subtree_key(PdfObjectId id, const TraversalContext& context) {
        return {id, context.parent_standard_type, context.parent_has_lang, context.parent_page_id};
    }

    // Raises the deepest depth of the innermost open subtree; enclosing subtrees learn of it when
    // that subtree closes.
    void reach(uint64_t depth) {
        if (!open_.empty())
            open_.back().deepest = std::max(open_.back().deepest, depth);
    }

    // Records the steps, height and replayability of the innermost open subtree. It always pairs
    // with the LeaveSubtree frame pushed in visit, so open_ is not empty here.
    void close_subtree() {
        const OpenSubtree open = open_.back();
        open_.pop_back();
        if (open.again)
            --open_again_;
        // A later walk of the same key overwrites the earlier record.
        Subtree& done = subtrees_[open.key];
        done.steps = steps_ - open.steps_before;
        // A value opened at depth 2 whose deepest visit was at depth 5 gets height 3.
        done.height = open.deepest - open.depth;
        // Findings, headings and Note owners depend on what came before: only a walk
        // that added none of them is replayed by counting its steps.
        done.replayable = effects_ == open.effects_before;
        // Passes the depth upward, so the enclosing open subtree's height includes this one.
        reach(open.deepest);
    }

    // The walk of an indirect value already made under the same context, replayed when it
    // recorded nothing but its steps and neither the depth nor the object count would
    // end it now: the plain walk would yield the same, error included.
    bool replayed(const Frame& frame, PdfObjectId id) {
        if (!replay_shared_)
            return false;
        const auto found = subtrees_.find(subtree_key(id, frame.context));
        if (found == subtrees_.end() || !found->second.replayable)
            return false;
        const Subtree& done = found->second;
        // visit has already checked frame.depth against max_reference_depth and steps_ against
        // max_object_count, so neither subtraction underflows. A height of 3 replays at depth 5
        // under a limit of 8 but not at depth 6. An id that is an ancestor is walked instead, so
        // the cycle error is raised as in the plain walk.
        if (done.height > limits_.max_reference_depth - frame.depth ||
            done.steps > limits_.max_object_count - steps_ || ancestors_.contains(id))
            return false;
        // Counting the skipped steps keeps the object-count limit as exact as if the subtree had
        // been walked.
        steps_ += done.steps;
        reach(frame.depth + done.height);
        return true;
    }

    // One /K value.
    Expected<void, PdfError> visit(const Frame& frame) {
        // Depth counts /K values and array levels. The root /K is at depth 0 and its array members
        // at 1; an element there passes its own /K at depth 2.
        if (frame.depth > limits_.max_reference_depth)
            return Unexpected(PdfError(PdfError::ReferenceDepth{limits_.max_reference_depth}));
        // Inside a subtree that was reached before, every visit counts as repeated, direct values
        // included.
        bool again = open_again_ > 0;
        if (frame.value->is_ref()) {
            const PdfObjectId id = to_object_id(frame.value->as_ref());
            if (replayed(frame, id))
                return {};
            // reached_ holds every id ever reached by reference. Reaching an id a second time
            // marks its whole subtree as repeated.
            const bool reached_before = !reached_.insert(id).second;
            again = again || reached_before;
            // LeaveSubtree is pushed before anything the value adds, so it pops only after all of
            // the value's descendants.
            Frame leave;
            leave.kind = Frame::Kind::LeaveSubtree;
            stack_.push_back(leave);
            // The subtree starts with deepest equal to its own depth, so a value with nothing
            // below it gets height 0.
            open_.push_back({subtree_key(id, frame.context), frame.depth, steps_, effects_,
                             frame.depth, reached_before});
            if (reached_before)
                ++open_again_;
        } else {
            reach(frame.depth);
        }
        // Short-circuiting means only repeated visits raise this counter, and its cap is separate
        // from max_object_count.
        if (again && ++repeated_visits_ > kMaxRepeatedVisits) {
            return Unexpected(
                PdfError(PdfError::TooManyObjects{repeated_visits_, kMaxRepeatedVisits}));
        }
        // Each /K value that is actually visited counts one step toward max_object_count.
        ++steps_;
        if (steps_ > limits_.max_object_count) {
            return Unexpected(PdfError(PdfError::TooManyObjects{steps_, limits_.max_object_count}));
        }
        auto resolved = resolve(*frame.value);
        DORV_TRY(resolved);
        const pdf::Object* object = *resolved;
        // A reference to nothing is counted but otherwise ignored.
        if (object == nullptr)
            return {};
        // An array pushes its members one level deeper with the same context. Nested arrays are
        // allowed, and each one adds a level.
        if (object->is_array()) {
            Frame members;
            members.kind = Frame::Kind::ArrayMembers;
            members.members = &object->as_array();
            members.depth = frame.depth + 1;
            members.context = frame.context;
            stack_.push_back(members);
            return {};
        }
        // Non-dictionary kids such as integer MCIDs end here; children records the integers found
        // directly in an element's /K.
        if (!object->is_dict())
            return {};
        const pdf::Dictionary& dictionary = object->as_dict();
        const TraversalContext& context = frame.context;
        // A marked-content reference under an element with a language records its (page, MCID)
        // pair. It uses its own /Pg when that is written as a reference and the inherited page
        // otherwise. Without a page or an integer MCID, nothing is recorded.
        if (context.parent_has_lang) {
            const pdf::Object* type = dictionary.find("Type");
            if (type != nullptr && type->is_name() && type->as_name() == "MCR") {
                std::optional<PdfObjectId> page = direct_reference(dictionary, "Pg");
                if (!page)
                    page = context.parent_page_id;
                const pdf::Object* mcid = dictionary.find("MCID");
                if (page && mcid != nullptr && mcid->is_int())
                    summary_.tagged_text_language.emplace(*page, mcid->as_int());
            }
        }
        std::optional<PdfObjectId> id;
        if (frame.value->is_ref()) {
            id = to_object_id(frame.value->as_ref());
            // An element id already on the ancestor path forms a cycle, which is returned as the
            // reference-depth error instead of being walked. Direct dictionaries have no id and
            // are not tracked.
            if (!ancestors_.insert(*id).second) {
                return Unexpected(PdfError(PdfError::ReferenceDepth{limits_.max_reference_depth}));
            }
            // LeaveElement is pushed before element() pushes the kids frame, so it pops after the
            // kids.
            Frame leave;
            leave.kind = Frame::Kind::LeaveElement;
            leave.element = *id;
            stack_.push_back(leave);
        }
        return element(dictionary, id, frame.depth, context);
    }

    // Every finding goes through add, so effects_ rises and the enclosing subtrees become not
    // replayable.
    void add(std::vector<RuleFailure>& list, std::string description,
             std::optional<PdfObjectId> id) {
        list.push_back(RuleFailure{std::move(description), id});
        ++effects_;
    }

    void add(std::vector<RuleFailure>& list, RuleFailure finding) {
        list.push_back(std::move(finding));
        ++effects_;
    }

    // The rules of one structure element, then the hand-over to its kids.
    Expected<void, PdfError> element(const pdf::Dictionary& dictionary,
                                     std::optional<PdfObjectId> id, uint64_t depth,
                                     const TraversalContext& context) {
        // Language findings are made for every dictionary reached here, with or without /S, when
        // the matching demand is set.
        if (demand_.contains(model::FeatureDemand::kPdfaElementLanguage)) {
            if (auto finding = language::inspect_dictionary(document_, limits_, dictionary, id,
                                                            "structure element"))
                add(summary_.language_failures, std::move(*finding));
            if (auto finding = language::inspect_dictionary_pdfa23(document_, limits_, dictionary,
                                                                   id, "structure element"))
                add(summary_.language_failures_pdfa23, std::move(*finding));
        }
        if (demand_.contains(model::FeatureDemand::kPdfuaElementLanguage)) {
            if (auto finding = language::inspect_dictionary_pdfua1(document_, limits_, dictionary,
                                                                   id, "structure element"))
                add(summary_.language_failures_pdfua1, std::move(*finding));
        }
        // A dictionary without a name /S gets no further rules, and its /K is not walked.
        const pdf::Object* written_type = dictionary.find("S");
        if (written_type == nullptr || !written_type->is_name())
            return {};
        const std::string_view structure_type = written_type->as_name();
        // The written name is collected rather than the resolved one, so inspect_structure_tree
        // can decide has_unmapped_type after the walk.
        summary_.structure_types.emplace(structure_type);
        if (demand_.contains(model::FeatureDemand::kStructureNames) &&
            !unicode_names::is_valid_utf8(structure_type)) {
            add(summary_.invalid_unicode_structure_types,
                "a structure element /S name is not valid UTF-8", id);
        }
        if (demand_.contains(model::FeatureDemand::kStructureElementRules)) {
            DORV_TRY(element_rules(dictionary, id, structure_type, context));
        }
        // The kids are handed over last, after this element's own findings, so the findings stay
        // in pre-order.
        return children(dictionary, id, depth, context, structure_type);
    }

    Expected<void, PdfError> element_rules(const pdf::Dictionary& dictionary,
                                           std::optional<PdfObjectId> id,
                                           std::string_view structure_type,
                                           const TraversalContext& context);

    // Works out what the kids inherit, runs the language checks on the alternate texts, records
    // tagged text that has a language and pushes the /K frame.
    Expected<void, PdfError> children(const pdf::Dictionary& dictionary,
                                      std::optional<PdfObjectId> id, uint64_t depth,
                                      const TraversalContext& context,
                                      std::string_view structure_type) {
        const bool contains_lang = object_resolution::contains_key(dictionary, "Lang");
        // Only a /Pg written as a reference replaces the inherited page.
        std::optional<PdfObjectId> page = direct_reference(dictionary, "Pg");
        if (!page)
            page = context.parent_page_id;
        // Language is inherited: once an ancestor has /Lang, every descendant counts as having
        // one.
        const bool has_lang = contains_lang || context.parent_has_lang;
        if (demand_.contains(model::FeatureDemand::kStructureElementRules)) {
            struct Check {
                std::string_view key;
                std::vector<RuleFailure>* list;
                const char* description;
            };
            const Check checks[] = {
                {"ActualText", &summary_.actual_text_language_failures,
                 "a structure element /ActualText string has no local, inherited, or catalog "
                 "/Lang"},
                {"Alt", &summary_.alt_text_language_failures,
                 "a structure element /Alt string has no local, inherited, or catalog /Lang"},
                {"E", &summary_.expansion_text_language_failures,
                 "a structure element /E string has no local, inherited, or catalog /Lang"},
            };
            // Each of /ActualText, /Alt and /E that is present as a string, with no /Lang here or
            // above, gives one finding in its own list. An element with both /Alt and /E and no
            // language gives two.
            for (const Check& check : checks) {
                auto text = has_text(dictionary, check.key);
                DORV_TRY(text);
                if (*text && !has_lang)
                    add(*check.list, check.description, id);
            }
        }
        const pdf::Object* kids = dictionary.find("K");
        // When the element has a language and a page, the integer MCIDs in its /K, or in the
        // members of a /K array, are recorded with that page. Integers in nested arrays are not
        // recorded, and MCR dictionaries are handled in visit.
        if (demand_.contains(model::FeatureDemand::kStructureWalk) && has_lang && page &&
            kids != nullptr) {
            auto resolved = resolve(*kids);
            DORV_TRY(resolved);
            if (*resolved != nullptr && (*resolved)->is_int()) {
                summary_.tagged_text_language.emplace(*page, (*resolved)->as_int());
            } else if (*resolved != nullptr && (*resolved)->is_array()) {
                for (const pdf::Object& member : (*resolved)->as_array()) {
                    if (member.is_int())
                        summary_.tagged_text_language.emplace(*page, member.as_int());
                }
            }
        }
        if (kids == nullptr)
            return {};
        TraversalContext child;
        // The parent type is set only under element rules. Without that demand every context holds
        // nullopt there, and memo keys differ only by language and page.
        if (demand_.contains(model::FeatureDemand::kStructureElementRules))
            child.parent_standard_type = roles_.resolved(structure_type);
        child.parent_page_id = page;
        child.parent_has_lang = has_lang;
        // The kids frame goes on after the element's LeaveElement frame, so it runs first.
        stack_.push_back(Frame::at(kids, depth + 1, child));
        return {};
    }

    // A value through its references; null for a reference to nothing.
    Expected<const pdf::Object*, PdfError> resolve(const pdf::Object& value) const {
        return object_resolution::resolve_optional(document_, value, limits_.max_reference_depth);
    }

    // Adds a finding to `list` when `test` answers true.
    Expected<void, PdfError> add_if(Expected<bool, PdfError> test, std::vector<RuleFailure>& list,
                                    std::string description, std::optional<PdfObjectId> id) {
        // An error from `test` is passed on and adds nothing.
        DORV_TRY(test);
        if (*test)
            add(list, std::move(description), id);
        return {};
    }

    // True only when the key resolves to a string; empty strings count.
    Expected<bool, PdfError> has_text(const pdf::Dictionary& dictionary, std::string_view key) {
        const pdf::Object* value = dictionary.find(key);
        if (value == nullptr)
            return false;
        auto resolved = resolve(*value);
        DORV_TRY(resolved);
        return *resolved != nullptr && (*resolved)->is_string();
    }

    // Returns a copy of the string when it is non-empty and nullopt otherwise, a missing or
    // non-string value included.
    Expected<std::optional<std::string>, PdfError> non_empty_text(const pdf::Dictionary& dictionary,
                                                                  std::string_view key) {
        const pdf::Object* value = dictionary.find(key);
        if (value == nullptr)
            return std::optional<std::string>();
        auto resolved = resolve(*value);
        DORV_TRY(resolved);
        if (*resolved == nullptr || !(*resolved)->is_string() || (*resolved)->as_string().empty())
            return std::optional<std::string>();
        return std::optional<std::string>(std::string((*resolved)->as_string()));
    }

    // Neither a non-empty /Alt nor an /ActualText string.
    Expected<bool, PdfError> lacks_alternative_text(const pdf::Dictionary& dictionary) {
        DORV_TRY_ASSIGN(alt, non_empty_text(dictionary, "Alt"));
        if (alt)
            return false;
        // An /ActualText string counts even when it is empty, unlike /Alt.
        DORV_TRY_ASSIGN(actual, has_text(dictionary, "ActualText"));
        return !actual;
    }

    Expected<bool, PdfError> attributes_contain_role(const pdf::Object& attributes);
    Expected<bool, PdfError> has_role_attribute(const pdf::Dictionary& dictionary);
    Expected<bool, PdfError> has_one_interactive_child(const pdf::Dictionary& dictionary);
    Expected<const pdf::Dictionary*, PdfError> class_map();

    template <typename Predicate>
    Expected<bool, PdfError> any_kid(const pdf::Dictionary& dictionary, Predicate&& predicate) {
        // Forwards to any_direct_structure_kid with this walk's document, roles and limits.
        return any_direct_structure_kid(document_, dictionary, roles_, limits_,
                                        std::forward<Predicate>(predicate));
    }

    Expected<void, PdfError> table_rules(const pdf::Dictionary& dictionary,
                                         std::optional<PdfObjectId> id);

    const pdf::Document& document_;
    const SafetyLimits& limits_;
    model::FeatureDemand demand_;
    const RoleMapIndex& roles_;
    StructureTreeSummary& summary_;
    const bool replay_shared_;
    // The pending frames; the back one runs next.
    std::vector<Frame> stack_;
    // The ids of the indirect elements on the current path from the root.
    std::unordered_set<PdfObjectId> ancestors_;
    // The /K values visited so far, replayed ones included.
    uint64_t steps_ = 0;
    // Findings appended and order-dependent state changed so far.
    uint64_t effects_ = 0;
    // The memo of finished walks of indirect values.
    std::map<SubtreeKey, Subtree> subtrees_;
    // The indirect walks still in progress, innermost last.
    std::vector<OpenSubtree> open_;
    std::unordered_set<PdfObjectId> reached_;
    uint64_t repeated_visits_ = 0;
    uint64_t open_again_ = 0;  // open subtrees that are walked again
    // A table's findings depend on nothing but the table element, so an element reached
    // again through a shared subtree replays them.
    std::map<std::pair<const pdf::Dictionary*, std::optional<PdfObjectId>>, TableFindings> tables_;
    // The cached /ClassMap lookup: empty until it is first asked for, then the dictionary or null.
    std::optional<const pdf::Dictionary*> class_map_;
};

// Runs the rules for one element against its resolved type and its parent's resolved type. Each
// rule adds to its own summary list, and the order of the checks is the order in which one
// element's findings appear.
Expected<void, PdfError> StructureWalk::element_rules(const pdf::Dictionary& dictionary,
                                                      std::optional<PdfObjectId> id,
                                                      std::string_view structure_type,
                                                      const TraversalContext& context) {
    const std::optional<std::string_view> type = roles_.resolved(structure_type);
    const std::optional<std::string_view> parent = context.parent_standard_type;
    auto& s = summary_;

    if (!object_resolution::contains_key(dictionary, "P")) {
        add(s.structure_elements_missing_parent,
            "a structure element dictionary does not contain the /P parent entry", id);
    }
    // The written /S name is compared here, while the parent side is the resolved type.
    if (structure_type == "TOCI" && parent != "TOC") {
        add(s.toci_elements_not_contained_in_toc,
            "a TOCI structure element is not contained in a TOC structure element", id);
    }
    // A Form passes when /A or /C gives it a PrintField /Role attribute. The single Widget OBJR
    // child is required only when that attribute is missing.
    if (type == "Form") {
        auto role = has_role_attribute(dictionary);
        DORV_TRY(role);
        bool valid = *role;
        if (!valid) {
            auto child = has_one_interactive_child(dictionary);
            DORV_TRY(child);
            valid = *child;
        }
        if (!valid) {
            add(s.form_elements_without_role_with_invalid_children,
                "a Form structure element without a /Role attribute does not have exactly one "
                "OBJR child identifying a Widget annotation",
                id);
        }
    }

    // Every rule whose type matches is checked. TR's rule accepts four parents; each of the others
    // accepts one.
    for (const ParentRule& rule : kParentRules) {
        if (type == rule.type &&
            !in(parent, std::span<const std::string_view>(rule.parents.data(), rule.count)))
            add(s.*rule.list, rule.description, id);
    }

    // A kid whose type does not resolve (nullopt) is not reported here, while any resolved type
    // other than TH or TD is.
    if (type == "TR") {
        DORV_TRY(add_if(any_kid(dictionary,
                                [](std::optional<std::string_view> kid) {
                                    return kid && *kid != "TH" && *kid != "TD";
                                }),
                        s.tr_elements_with_invalid_children,
                        "a TR structure element contains a child other than TH or TD", id));
    }

    // The first heading must be H1. Later headings may rise by at most one level and may drop to
    // any level. For H1, H2, H4: H4 is more than 2 + 1, so it gives a finding, and H4 becomes the
    // last level, so a following H5 passes.
    if (auto level = heading_level(type)) {
        const bool nested =
            s.last_heading_level ? *level <= *s.last_heading_level + 1 : *level == 1;
        if (!nested) {
            add(s.heading_elements_with_invalid_nesting,
                "heading level H" + std::to_string(*level) + " skips an intervening heading level",
                id);
        }
        s.last_heading_level = *level;
        s.uses_hn = true;
        // Changing the last heading level is order-dependent state, so it counts as an effect even
        // when there is no finding.
        ++effects_;
    } else if (type == "H") {
        // Plain H findings are held apart until the walk ends; inspect_structure_tree moves them
        // if any Hn was seen.
        add(s.h_heading_elements,
            "an H structure element is present together with H1-H6 structure elements", id);
    }

    {
        // Counts H kids across the calls. The predicate answers true at the second one, which ends
        // the scan with one finding for this element.
        uint64_t h_count = 0;
        DORV_TRY(add_if(any_kid(dictionary,
                                [&](std::optional<std::string_view> kid) {
                                    if (kid == "H")
                                        ++h_count;
                                    return h_count > 1;
                                }),
                        s.structure_elements_with_multiple_h_children,
                        "a structure element contains more than one H child", id));
    }

    if (type == "Figure") {
        DORV_TRY(
            add_if(lacks_alternative_text(dictionary), s.figure_elements_missing_alternative_text,
                   "a Figure structure element has neither a non-empty /Alt nor an /ActualText "
                   "string",
                   id));
    }

    // A TOC child whose type does not resolve is reported too, since it is in no set.
    if (parent == "TOC" && !in(type, {"TOC", "TOCI", "Caption"})) {
        add(s.toc_elements_with_invalid_children,
            "a TOC structure element contains a child other than TOC, TOCI, or Caption", id);
    }

    // The type-specific rules below need a resolved type.
    if (!type)
        return {};
    // Every structure kid counts a position, one of type none as well.
    auto caption_not_first = [&]() {
        uint64_t position = 0;
        return any_kid(dictionary, [&position](std::optional<std::string_view> kid) {
            const bool late_caption = kid == "Caption" && position > 0;
            ++position;
            return late_caption;
        });
    };
    if (*type == "Formula") {
        DORV_TRY(add_if(lacks_alternative_text(dictionary),
                        s.formula_elements_missing_alternative_text,
                        "a Formula structure element has neither a non-empty /Alt nor an "
                        "/ActualText string",
                        id));
    } else if (*type == "TOC") {
        DORV_TRY(add_if(caption_not_first(), s.toc_elements_with_caption_not_first,
                        "a TOC structure element contains a Caption child after its first child",
                        id));
    } else if (*type == "Note") {
        auto note_id = non_empty_text(dictionary, "ID");
        DORV_TRY(note_id);
        if (!*note_id) {
            add(s.note_elements_missing_id,
                "a Note structure element does not contain a non-empty /ID string", id);
        } else {
            const char* description = "a Note structure element has an ID shared with another Note";
            // The first Note with an ID owns it. The map entry persists, so the order matters and
            // counts as an effect.
            auto [owner, inserted] = s.note_id_owners.emplace(**note_id, id);
            ++effects_;
            // With three Notes sharing an ID, the second reports the owner and itself, and the
            // third reports only itself. duplicate_note_ids keeps the owner from being reported
            // twice.
            if (!inserted) {
                if (s.duplicate_note_ids.insert(**note_id).second)
                    add(s.note_elements_with_duplicate_id, description, owner->second);
                add(s.note_elements_with_duplicate_id, description, id);
            }
        }
    } else if (*type == "L") {
        DORV_TRY(add_if(caption_not_first(), s.list_elements_with_caption_not_first,
                        "an L structure element contains a Caption child after its first child",
                        id));
        DORV_TRY(add_if(any_kid(dictionary,
                                [](std::optional<std::string_view> kid) {
                                    return !in(kid, {"L", "LI", "Caption"});
                                }),
                        s.list_elements_with_invalid_children,
                        "an L structure element contains a child other than L, LI, or Caption",
                        id));
    } else if (*type == "LI") {
        DORV_TRY(add_if(any_kid(dictionary,
                                [](std::optional<std::string_view> kid) {
                                    return !in(kid, {"Lbl", "LBody"});
                                }),
                        s.list_items_with_invalid_children,
                        "an LI structure element contains a child other than Lbl or LBody", id));
    } else if (*type == "Table") {
        // Table returns here; its findings come from table_rules.
        return table_rules(dictionary, id);
    } else if (*type == "THead" || *type == "TBody" || *type == "TFoot") {
        // Each section type has its own list.
        auto& list = *type == "THead"   ? s.thead_elements_with_invalid_children
                     : *type == "TBody" ? s.tbody_elements_with_invalid_children
                                        : s.tfoot_elements_with_invalid_children;
        DORV_TRY(add_if(
            table_section_contains_invalid_child(document_, dictionary, roles_, limits_), list,
            "a " + std::string(*type) + " structure element contains a child other than TR", id));
    }
    return {};
}

// inspect_table runs once per (dictionary, id) pair. A table reached again through a shared
// subtree appends its cached findings again.
Expected<void, PdfError> StructureWalk::table_rules(const pdf::Dictionary& dictionary,
                                                    std::optional<PdfObjectId> id) {
    const auto key = std::make_pair(&dictionary, id);
    auto cached = tables_.find(key);
    if (cached == tables_.end()) {
        auto findings = inspect_table(document_, dictionary, id, roles_, limits_);
        DORV_TRY(findings);
        cached = tables_.emplace(key, std::move(*findings)).first;
    }
    const TableFindings& f = cached->second;
    // Each appended finding counts as an effect, as add would count it.
    auto append = [this](std::vector<RuleFailure>& to, const std::vector<RuleFailure>& from) {
        to.insert(to.end(), from.begin(), from.end());
        effects_ += from.size();
    };
    auto& s = summary_;
    append(s.table_elements_with_invalid_children, f.invalid_children);
    append(s.table_elements_with_multiple_captions, f.multiple_captions);
    append(s.table_elements_with_caption_not_first_or_last, f.caption_not_first_or_last);
    append(s.table_elements_with_multiple_theads, f.multiple_theads);
    append(s.table_elements_with_multiple_tfoots, f.multiple_tfoots);
    append(s.table_elements_with_tfoot_without_tbody, f.tfoot_without_tbody);
    append(s.table_elements_with_thead_without_tbody, f.thead_without_tbody);
    append(s.table_elements_with_unequal_column_row_spans, f.unequal_column_row_spans);
    append(s.table_elements_with_unequal_row_column_spans, f.unequal_row_column_spans);
    append(s.table_cells_with_intersections, f.cell_intersections);
    append(s.table_cells_with_undetermined_headers, f.undetermined_headers);
    append(s.table_cells_with_undefined_headers, f.undefined_headers);
    return {};
}

// True when `attributes`, a dictionary or an array of them, holds one whose owner /O is PrintField
// and that has a /Role name. Members that are not dictionaries are skipped.
Expected<bool, PdfError> StructureWalk::attributes_contain_role(const pdf::Object& attributes) {
    auto test = [&](const pdf::Object& member) -> Expected<bool, PdfError> {
        auto resolved = resolve(member);
        DORV_TRY(resolved);
        if (*resolved == nullptr || !(*resolved)->is_dict())
            return false;
        const pdf::Dictionary& dict = (*resolved)->as_dict();
        auto owner =
            object_resolution::resolved_name(document_, dict, "O", limits_.max_reference_depth);
        DORV_TRY(owner);
        if (*owner != "PrintField")
            return false;
        auto role =
            object_resolution::resolved_name(document_, dict, "Role", limits_.max_reference_depth);
        DORV_TRY(role);
        // Any name value for /Role counts.
        return role->has_value();
    };
    return any_member(attributes, limits_, test);
}

// Looks up the structure tree root's /ClassMap through the catalog once and caches the result, a
// null pointer included. An error returns before the cache is set.
Expected<const pdf::Dictionary*, PdfError> StructureWalk::class_map() {
    if (class_map_)
        return *class_map_;
    auto catalog = catalog::resolve_catalog(document_, limits_);
    DORV_TRY(catalog);
    const pdf::Dictionary* found = nullptr;
    if (*catalog) {
        const pdf::Object* root = (*catalog)->dictionary->find("StructTreeRoot");
        if (root != nullptr) {
            auto resolved = resolve(*root);
            DORV_TRY(resolved);
            if (*resolved != nullptr && (*resolved)->is_dict()) {
                const pdf::Object* map = (*resolved)->as_dict().find("ClassMap");
                if (map != nullptr) {
                    auto resolved_map = resolve(*map);
                    DORV_TRY(resolved_map);
                    if (*resolved_map != nullptr && (*resolved_map)->is_dict())
                        found = &(*resolved_map)->as_dict();
                }
            }
        }
    }
    class_map_ = found;
    return found;
}

// Checks /A first, then each class named in /C through the ClassMap. The first true answer or
// error ends the search.
Expected<bool, PdfError> StructureWalk::has_role_attribute(const pdf::Dictionary& dictionary) {
    if (const pdf::Object* attributes = dictionary.find("A")) {
        auto resolved = resolve(*attributes);
        DORV_TRY(resolved);
        if (*resolved != nullptr) {
            auto found = attributes_contain_role(**resolved);
            // An /A without the role falls through to the classes.
            if (!found || *found)
                return found;
        }
    }
    const pdf::Object* classes = dictionary.find("C");
    if (classes == nullptr)
        return false;
    auto resolved = resolve(*classes);
    DORV_TRY(resolved);
    if (*resolved == nullptr)
        return false;
    auto map = class_map();
    DORV_TRY(map);
    // Without a ClassMap, /C cannot supply a role.
    if (*map == nullptr)
        return false;
    auto test = [&](const pdf::Object& member) -> Expected<bool, PdfError> {
        auto name = resolve(member);
        DORV_TRY(name);
        if (*name == nullptr || !(*name)->is_name())
            return false;
        const pdf::Object* entry = (*map)->find((*name)->as_name());
        if (entry == nullptr)
            return false;
        auto value = resolve(*entry);
        DORV_TRY(value);
        if (*value == nullptr)
            return false;
        return attributes_contain_role(**value);
    };
    return any_member(**resolved, limits_, test);
}

// True only when /K is one dictionary, or an array whose single member resolves to one, with Type
// OBJR and an /Obj that is an indirect reference to a dictionary with Subtype Widget. Two kids or
// an MCID give false.
Expected<bool, PdfError> StructureWalk::has_one_interactive_child(
    const pdf::Dictionary& dictionary) {
    const pdf::Object* kids = dictionary.find("K");
    if (kids == nullptr)
        return false;
    const uint64_t depth = limits_.max_reference_depth;
    auto resolved = resolve(*kids);
    DORV_TRY(resolved);
    const pdf::Object* kid = nullptr;
    if (*resolved == nullptr)
        return false;
    if ((*resolved)->is_dict()) {
        kid = *resolved;
    } else if ((*resolved)->is_array() && (*resolved)->as_array().size() == 1) {
        auto member = resolve((*resolved)->as_array()[0]);
        DORV_TRY(member);
        kid = *member;
    }
    if (kid == nullptr || !kid->is_dict())
        return false;
    const pdf::Dictionary& reference = kid->as_dict();
    auto type = object_resolution::resolved_name(document_, reference, "Type", depth);
    DORV_TRY(type);
    if (*type != "OBJR")
        return false;
    const pdf::Object* target = reference.find("Obj");
    // /Obj must be written as a reference; a direct dictionary there gives false.
    if (target == nullptr || !target->is_ref())
        return false;
    auto annotation = resolve(*target);
    DORV_TRY(annotation);
    if (*annotation == nullptr || !(*annotation)->is_dict())
        return false;
    auto subtype =
        object_resolution::resolved_name(document_, (*annotation)->as_dict(), "Subtype", depth);
    DORV_TRY(subtype);
    return *subtype == "Widget";
}

}  // namespace

// Builds the summary for the catalog's /StructTreeRoot. An absent or null entry leaves `present`
// false. A root that resolves to nothing or to a non-dictionary is present but not valid.
Expected<StructureTreeSummary, PdfError> inspect_structure_tree(const pdf::Document& document,
                                                                const pdf::Dictionary& catalog,
                                                                const SafetyLimits& limits,
                                                                model::FeatureDemand demand,
                                                                bool replay_shared_subtrees) {
    StructureTreeSummary summary;
    const pdf::Object* entry = catalog.find("StructTreeRoot");
    if (entry == nullptr || entry->is_null())
        return summary;
    // The root id is kept so the walk can treat the root as an ancestor.
    if (entry->is_ref())
        summary.root_object_id = to_object_id(entry->as_ref());
    auto resolved =
        object_resolution::resolve_optional(document, *entry, limits.max_reference_depth);
    DORV_TRY(resolved);
    summary.present = true;
    if (*resolved == nullptr || !(*resolved)->is_dict())
        return summary;
    summary.valid = true;
    const pdf::Dictionary& root = (*resolved)->as_dict();

    RoleMapSummary role_map;
    // Without /RoleMap, the index is built on empty mappings.
    if (const pdf::Object* map = root.find("RoleMap"))
        role_map = inspect_role_map(document, *map, limits);
    summary.role_map_has_cycle = role_map.has_cycle;
    summary.role_map_has_standard_remap = role_map.has_standard_remap;
    const RoleMapIndex roles(role_map.mappings, limits.max_object_count);

    // A root without /K has no elements to walk, so every finding list stays empty.
    if (const pdf::Object* kids = root.find("K")) {
        StructureWalk walk(document, limits, demand, roles, summary, replay_shared_subtrees);
        if (summary.root_object_id)
            walk.enter_root(*summary.root_object_id);
        DORV_TRY(walk.run(*kids));
    }

    // Decided over every written /S name collected during the walk.
    if (demand.contains(model::FeatureDemand::kStructureWalk)) {
        summary.has_unmapped_type =
            std::any_of(summary.structure_types.begin(), summary.structure_types.end(),
                        [&](const std::string& type) { return !roles.resolves(type); });
    }
    // Plain H findings apply only when some Hn was seen. They are moved to their final list and
    // the holding list is emptied; when no Hn appeared they stay in h_heading_elements.
    if (demand.contains(model::FeatureDemand::kStructureElementRules) && summary.uses_hn) {
        auto& target = summary.heading_elements_with_h_in_presence_of_hn;
        target.insert(target.end(), std::make_move_iterator(summary.h_heading_elements.begin()),
                      std::make_move_iterator(summary.h_heading_elements.end()));
        summary.h_heading_elements.clear();
    }
    return summary;
}

}  // namespace dorv::document_features
