/*
 * Keeps each paragraph's units and weight in plain arrays, with a binary indexed tree over each
 * array for prefix sums. Assign and a Replace that changes the paragraph count go through Rebuild,
 * while a Replace that keeps the count adjusts the trees through Add. Arrays, trees and totals
 * must change together, since Find and the sums before a paragraph read only the trees.
 */
#include "platform/ui/text/paragraph_index.h"

#include <bit>
#include <numeric>
#include <utility>

namespace platform::text {

void ParagraphIndex::Assign(std::vector<std::int32_t> units, std::vector<std::int64_t> weights) {
    units_ = std::move(units);
    weights_ = std::move(weights);
    Rebuild();
}

// Both vectors must have the same length, and the replaced range must lie within the arrays, as
// nothing here checks either.
void ParagraphIndex::Replace(int first, int oldCount, const std::vector<std::int32_t>& units,
                             const std::vector<std::int64_t>& weights) {
    const auto at = static_cast<std::size_t>(first);
    if (static_cast<std::size_t>(oldCount) == units.size()) {
        for (std::size_t i = 0; i < units.size(); ++i) {
            // The differences are taken before the old values are overwritten, because the trees
            // and totals are moved by them.
            const std::int64_t du = units[i] - units_[at + i];
            const std::int64_t dw = weights[i] - weights_[at + i];
            units_[at + i] = units[i];
            weights_[at + i] = weights[i];
            Add(unitTree_, at + i, du);
            Add(weightTree_, at + i, dw);
            totalUnits_ += du;
            totalWeight_ += dw;
        }
        return;
    }
    units_.erase(units_.begin() + first, units_.begin() + first + oldCount);
    units_.insert(units_.begin() + first, units.begin(), units.end());
    weights_.erase(weights_.begin() + first, weights_.begin() + first + oldCount);
    weights_.insert(weights_.begin() + first, weights.begin(), weights.end());
    Rebuild();
}

void ParagraphIndex::Rebuild() {
    // Each node sums the range that ends at it; built bottom up in one pass.
    const std::size_t n = units_.size();
    unitTree_.assign(n + 1, 0);
    weightTree_.assign(n + 1, 0);
    for (std::size_t i = 1; i <= n; ++i) {
        unitTree_[i] += units_[i - 1];
        weightTree_[i] += weights_[i - 1];
        // The lowest set bit of i is the length of its node's range, so 6 passes its sum to 8.
        // Children have smaller indices, so a node is complete when reached.
        const std::size_t parent = i + (i & (~i + 1));
        if (parent <= n) {
            unitTree_[parent] += unitTree_[i];
            weightTree_[parent] += weightTree_[i];
        }
    }
    totalUnits_ = std::accumulate(units_.begin(), units_.end(), qsizetype{0});
    totalWeight_ = std::accumulate(weights_.begin(), weights_.end(), std::int64_t{0});
}

void ParagraphIndex::Add(std::vector<std::int64_t>& tree, std::size_t index, std::int64_t delta) {
    if (delta == 0)
        return;
    // Paragraph 4 is node 5, and its change reaches nodes 5, 6 and 8.
    for (std::size_t i = index + 1; i < tree.size(); i += i & (~i + 1))
        tree[i] += delta;
}

std::int64_t ParagraphIndex::Sum(const std::vector<std::int64_t>& tree, std::size_t count) {
    std::int64_t sum = 0;
    // For a count of 6 this adds node 6 (paragraphs 4 and 5), then node 4 (paragraphs 0 to 3).
    for (std::size_t i = count; i > 0; i -= i & (~i + 1))
        sum += tree[i];
    return sum;
}

qsizetype ParagraphIndex::UnitsBefore(int paragraph) const {
    return Sum(unitTree_, static_cast<std::size_t>(paragraph));
}

std::int64_t ParagraphIndex::WeightBefore(int paragraph) const {
    return Sum(weightTree_, static_cast<std::size_t>(paragraph));
}

int ParagraphIndex::Find(qsizetype logical, qsizetype& before) const {
    // The most paragraphs whose units together are at most `logical`, found from the top of the tree.
    const std::size_t n = units_.size();
    std::size_t count = 0;
    std::int64_t sum = 0;
    for (std::size_t step = n == 0 ? 0 : std::bit_floor(n); step > 0; step >>= 1) {
        const std::size_t next = count + step;
        // With units 3, 0, 5 and `logical` 3, step 2 is taken (3 <= 3) and step 1 is not (8 > 3),
        // giving paragraph 2 with 3 units before it. This relies on no paragraph having negative
        // units.
        if (next <= n && sum + unitTree_[next] <= logical) {
            count = next;
            sum += unitTree_[next];
        }
    }
    before = static_cast<qsizetype>(sum);
    return static_cast<int>(count);
}

}  // namespace platform::text
