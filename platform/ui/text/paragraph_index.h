// The units and the weight of every paragraph of the text box's document, so that positions in the
// text and in the document convert into each other without reading the text.
#pragma once

#include <QtGlobal>

#include <cstdint>
#include <vector>

namespace platform::text {

// Per paragraph: how many units of the text it stands for (its own and its break's) and their weight.
// Sums before a paragraph and the paragraph that holds a unit are found in O(log n), over prefix sums
// kept in binary indexed trees. An edit that keeps the number of paragraphs costs O(log n) a
// paragraph; one that adds or removes paragraphs rebuilds the trees, in O(n) without reading text.
class ParagraphIndex {
  public:
    void Assign(std::vector<std::int32_t> units, std::vector<std::int64_t> weights);

    // Paragraphs [first, first + oldCount) become those given.
    void Replace(int first, int oldCount, const std::vector<std::int32_t>& units,
                 const std::vector<std::int64_t>& weights);

    int Count() const noexcept { return static_cast<int>(units_.size()); }
    std::int32_t Units(int paragraph) const { return units_[static_cast<std::size_t>(paragraph)]; }
    qsizetype TotalUnits() const noexcept { return totalUnits_; }
    std::int64_t TotalWeight() const noexcept { return totalWeight_; }

    // The sums over the paragraphs before `paragraph` (0 to Count()).
    qsizetype UnitsBefore(int paragraph) const;
    std::int64_t WeightBefore(int paragraph) const;

    // The first paragraph that ends after unit `logical`, which is the one holding it; Count() when
    // `logical` is past them all. `before` becomes the units before that paragraph. Paragraphs that
    // stand for no unit are stepped over.
    int Find(qsizetype logical, qsizetype& before) const;

  private:
    void Rebuild();
    static void Add(std::vector<std::int64_t>& tree, std::size_t index, std::int64_t delta);
    static std::int64_t Sum(const std::vector<std::int64_t>& tree, std::size_t count);

    std::vector<std::int32_t> units_;
    std::vector<std::int64_t> weights_;
    std::vector<std::int64_t> unitTree_;  // 1-based binary indexed trees over units_ and weights_
    std::vector<std::int64_t> weightTree_;
    qsizetype totalUnits_ = 0;
    std::int64_t totalWeight_ = 0;
};

}  // namespace platform::text
