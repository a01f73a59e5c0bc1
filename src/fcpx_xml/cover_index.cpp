#include "fcpx_xml/cover_index.h"

#include <algorithm>

namespace fcpx_xml {

namespace {

// Seconds exactly as RationalTime's comparisons compute them.
double seconds(opentime::RationalTime t) { return t.value() / t.rate(); }

} // namespace

CoverIndex::CoverIndex(const std::vector<Span>& spans) : _size(spans.size()) {
    _min_start.resize(4 * _size);
    _max_end.resize(4 * _size);
    if (_size > 0) build(spans, 1, 0, _size);
}

void CoverIndex::build(const std::vector<Span>& spans, std::size_t node, std::size_t lo, std::size_t hi) {
    if (hi - lo == 1) {
        _min_start[node] = seconds(spans[lo].start);
        _max_end[node] = seconds(spans[lo].end);
        return;
    }
    const std::size_t mid = lo + (hi - lo) / 2;
    build(spans, 2 * node, lo, mid);
    build(spans, 2 * node + 1, mid, hi);
    _min_start[node] = std::min(_min_start[2 * node], _min_start[2 * node + 1]);
    _max_end[node] = std::max(_max_end[2 * node], _max_end[2 * node + 1]);
}

std::optional<std::size_t> CoverIndex::find_first(opentime::RationalTime time) const {
    if (_size == 0) return std::nullopt;
    return search(1, 0, _size, seconds(time));
}

std::optional<std::size_t> CoverIndex::search(std::size_t node, std::size_t lo, std::size_t hi, double time) const {
    // A run holds a match only when some span starts at or before the time and
    // some span ends after it.
    if (time < _min_start[node] || !(time < _max_end[node])) return std::nullopt;
    if (hi - lo == 1) return lo;
    const std::size_t mid = lo + (hi - lo) / 2;
    if (auto left = search(2 * node, lo, mid, time)) return left;
    return search(2 * node + 1, mid, hi, time);
}

} // namespace fcpx_xml
