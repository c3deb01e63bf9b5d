#pragma once
// The rows of one Locate key, in ascending order. Most keys have one row, held in the
// bucket itself; the rows after the first live in a list of a pool that the index owns,
// so that a bucket is two words wherever it is kept (the index's table slots, its null
// rows) and a key of one row costs no allocation.
#include <algorithm>
#include <cstdint>
#include <vector>

struct LocateRows {
    using Pool = std::vector<std::vector<uint32_t>>;
    static constexpr uint32_t kNone = static_cast<uint32_t>(-1);

    uint32_t first = kNone;   // the lowest row; kNone: no row
    uint32_t more = kNone;    // the pool's list of the further rows, ascending; kNone: none yet

    bool Empty() const { return first == kNone; }

    void Add(uint32_t r, Pool& pool) {
        if (first == kNone) {
            first = r;
            return;
        }
        if (r < first) std::swap(r, first);
        if (more == kNone) {
            more = static_cast<uint32_t>(pool.size());
            pool.emplace_back();
        }
        auto& m = pool[more];
        m.insert(std::lower_bound(m.begin(), m.end(), r), r);
    }

    // A row that is not there leaves the bucket as it was.
    void Remove(uint32_t r, Pool& pool) {
        std::vector<uint32_t>* m = more == kNone ? nullptr : &pool[more];
        if (r == first) {
            if (!m || m->empty()) {
                first = kNone;
            } else {
                first = m->front();
                m->erase(m->begin());
            }
        } else if (m) {
            auto it = std::lower_bound(m->begin(), m->end(), r);
            if (it != m->end() && *it == r) m->erase(it);
        }
    }

    // Calls `take` with the rows in ascending order until it answers true.
    template <class F>
    bool FirstOf(const Pool& pool, F&& take) const {
        if (first == kNone) return false;
        if (take(first)) return true;
        if (more != kNone)
            for (uint32_t r : pool[more])
                if (take(r)) return true;
        return false;
    }
};
