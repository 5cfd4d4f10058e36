/*
 * Tests role-map handling: which structure types are standard, cycle detection in a role map under
 * a step budget, resolution of a type through the map to a standard type, and collecting object
 * references from nested arrays. Three reference functions spell out the rules as plain
 * step-by-step loops. A randomized test compares them with role_map_has_cycle, RoleMapIndex,
 * resolved_standard_type and resolves_to_standard_type at every budget from 0 to 10.
 */
#include "structure_roles.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "structure_tree.h"

namespace dorv::document_features {
namespace {

// The role-map rules written step by step, as the reference for the linear forms.
bool literal_has_cycle(const RoleMap& mappings, uint64_t max_steps) {
    // Starts a fresh walk from every key; visited is cleared per key, so only a name repeated
    // within one walk counts.
    for (const auto& [key, target] : mappings) {
        std::set<std::string> visited;
        // The key itself is step one, and the walk gives up without a cycle once counter reaches
        // max_steps. With {P: P} and budget 1 it stops after inserting P; with budget 2 it steps
        // to P again, the insert fails, and that is a cycle.
        uint64_t counter = 1;
        std::string current = key;
        while (true) {
            if (!visited.insert(current).second)
                return true;
            const auto found = mappings.find(current);
            // Standard types do not stop this walk, only a name with no mapping does, which is why
            // P mapped to P is a cycle.
            if (found == mappings.end())
                break;
            if (counter == max_steps)
                break;
            ++counter;
            current = found->second;
        }
    }
    return false;
}

// Counts the source as the first of max_steps checks and returns the first standard type met, so a
// zero budget gives nothing even for P. Deep → Custom → Sect takes three checks: budget 2 gives
// nothing, budget 3 gives Sect.
std::optional<std::string> literal_resolved(const std::string& source, const RoleMap& mappings,
                                            uint64_t max_steps) {
    std::string current = source;
    for (uint64_t i = 0; i < max_steps; ++i) {
        if (is_standard_structure_type(current))
            return current;
        const auto found = mappings.find(current);
        if (found == mappings.end())
            return std::nullopt;
        current = found->second;
    }
    return std::nullopt;
}

// Weaker than resolution: false only when a mapping is missing before a standard type is reached.
// A zero budget, a standard source, or a used-up budget (as in the A ↔ B cycle) all count as
// resolving.
bool literal_resolves(const std::string& source, const RoleMap& mappings, uint64_t max_steps) {
    if (is_standard_structure_type(source) || max_steps == 0)
        return true;
    std::string current = source;
    for (uint64_t i = 0; i < max_steps; ++i) {
        const auto found = mappings.find(current);
        if (found == mappings.end())
            return false;
        current = found->second;
        if (is_standard_structure_type(current))
            return true;
    }
    return true;
}

TEST(StructureRoles, StandardTypes) {
    EXPECT_TRUE(is_standard_structure_type("Document"));
    EXPECT_TRUE(is_standard_structure_type("Form"));
    EXPECT_TRUE(is_standard_structure_type("TOCI"));
    EXPECT_FALSE(is_standard_structure_type("document"));
    // Matching is case-sensitive, and Artifact is not a standard type.
    EXPECT_FALSE(is_standard_structure_type("Artifact"));
    EXPECT_FALSE(is_standard_structure_type(""));
}

TEST(StructureRoles, CycleCases) {
    struct Case {
        RoleMap map;
        uint64_t max_steps;
        bool cycle;
    };
    const Case cases[] = {
        {{{"P", "P"}}, 1000, true},  // a self-mapped standard type is a cycle
        {{{"P", "P"}}, 1, false},    // ... unless the budget ends first
        {{{"P", "P"}}, 2, true},
        {{{"A", "B"}, {"B", "A"}}, 1000, true},
        {{{"A", "B"}, {"B", "A"}}, 2, false},
        {{{"A", "B"}, {"B", "Sect"}}, 1000, false},
        {{{"P", "Span"}}, 1000, false},
        {{}, 1000, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(role_map_has_cycle(c.map, c.max_steps), c.cycle);
        EXPECT_EQ(literal_has_cycle(c.map, c.max_steps), c.cycle);
    }
}

TEST(StructureRoles, Resolution) {
    const RoleMap map = {{"Custom", "Sect"}, {"Foo", "Bar"}, {"A", "B"},
                         {"B", "A"},         {"P", "Span"},  {"Deep", "Custom"}};
    const RoleMapIndex index(map, 1000);
    EXPECT_EQ(index.resolved("Custom"), "Sect");
    EXPECT_EQ(index.resolved("Deep"), "Sect");
    EXPECT_EQ(index.resolved("P"), "P");  // a standard type is itself, remap or not
    EXPECT_EQ(index.resolved("Foo"), std::nullopt);
    // A and B map to each other and neither is standard, so no standard type is reached within
    // 1000 steps.
    EXPECT_EQ(index.resolved("A"), std::nullopt);
    EXPECT_EQ(index.resolved("Unknown"), std::nullopt);
    EXPECT_TRUE(index.resolves("Custom"));
    EXPECT_FALSE(index.resolves("Foo"));
    EXPECT_TRUE(index.resolves("A"));  // a cycle counts as resolved
    EXPECT_FALSE(index.resolves("Unknown"));
    EXPECT_EQ(RoleMapIndex(map, 0).resolved("P"), std::nullopt);
    EXPECT_TRUE(RoleMapIndex(map, 0).resolves("Unknown"));
    EXPECT_EQ(RoleMapIndex(map, 2).resolved("Deep"), std::nullopt);
    EXPECT_EQ(RoleMapIndex(map, 3).resolved("Deep"), "Sect");
}

// Random maps over a small alphabet of standard and custom types: the linear cycle
// check and the indexed resolution agree with the step-by-step rules at every small
// budget.
TEST(StructureRoles, LinearFormsEqualTheLiteralRules) {
    const std::string alphabet[] = {"P", "Sect", "H1", "Span", "A", "B", "C", "D", "E", "F"};
    // A fixed seed keeps every round reproducible; the round number is printed on failure.
    std::mt19937 random(12345);
    for (int round = 0; round < 3000; ++round) {
        RoleMap map;
        // Up to seven assignments; a repeated key overwrites its value, so a map may hold fewer
        // entries.
        const int entries = static_cast<int>(random() % 8);
        for (int i = 0; i < entries; ++i) {
            map[alphabet[random() % 10]] = alphabet[random() % 10];
        }
        // Budgets 0 to 10 cover stopping before, at and past the longest chain, since ten names
        // allow at most ten distinct steps.
        for (uint64_t steps = 0; steps <= 10; ++steps) {
            ASSERT_EQ(role_map_has_cycle(map, steps), literal_has_cycle(map, steps))
                << "round " << round << " steps " << steps;
            const RoleMapIndex index(map, steps);
            for (const std::string& type : alphabet) {
                const auto expected = literal_resolved(type, map, steps);
                const auto indexed = index.resolved(type);
                ASSERT_EQ(indexed.has_value(), expected.has_value()) << round << " " << type;
                if (expected) {
                    ASSERT_EQ(*indexed, *expected);
                }
                ASSERT_EQ(resolved_standard_type(type, map, steps), indexed);
                ASSERT_EQ(index.resolves(type), literal_resolves(type, map, steps))
                    << round << " " << type << " " << steps;
                ASSERT_EQ(resolves_to_standard_type(type, map, steps),
                          literal_resolves(type, map, steps));
            }
        }
    }
}

TEST(StructureRoles, CollectObjectReferencesSearchesDeepArrays) {
    // 9 0 R ends up 5000 arrays deep; the expected set shows it is still found, the integer is
    // skipped, and the generation of 3 1 R is kept.
    pdf::Object nested = pdf::Object::reference({9, 0});
    for (int level = 0; level < 5000; ++level) {
        nested = pdf::Object::array({nested});
    }
    const pdf::Object values[] = {pdf::Object::reference({3, 1}), pdf::Object::integer(4), nested};
    std::set<PdfObjectId> ids;
    collect_object_references(values, ids);
    EXPECT_EQ(ids, (std::set<PdfObjectId>{{3, 1}, {9, 0}}));
}

}  // namespace
}  // namespace dorv::document_features
