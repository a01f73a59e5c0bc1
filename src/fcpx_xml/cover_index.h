#pragma once
// The first of a fixed list of spans that contains a time, found as a scan in
// list order would find it, without scanning: a tree of the smallest start and
// the largest end of each run of spans prunes every run that cannot hold a
// match. Spans of a storyline follow one another, so a search visits a few
// runs per level.
#include <cstddef>
#include <optional>
#include <vector>

#include "otio/rational_time.h"

namespace fcpx_xml {

class CoverIndex {
public:
    struct Span {
        opentime::RationalTime start;
        opentime::RationalTime end;  // exclusive
    };

    CoverIndex() = default;
    explicit CoverIndex(const std::vector<Span>& spans);

    // The index of the first span with start <= time < end, comparing by
    // seconds as RationalTime does; none when no span holds the time.
    std::optional<std::size_t> find_first(opentime::RationalTime time) const;

    std::size_t size() const { return _size; }

private:
    void build(const std::vector<Span>& spans, std::size_t node, std::size_t lo, std::size_t hi);
    std::optional<std::size_t> search(std::size_t node, std::size_t lo, std::size_t hi, double time) const;

    std::size_t _size = 0;
    std::vector<double> _min_start;  // per tree node, in seconds
    std::vector<double> _max_end;
};

} // namespace fcpx_xml
