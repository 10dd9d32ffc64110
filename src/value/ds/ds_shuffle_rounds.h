// The rounds of a shuffle, run in batches: the rounds' random draws do not
// depend on the data, so a batch is drawn first and each round's places are
// fetched a few rounds before it runs. A structure larger than the caches
// otherwise waits on memory twice a round (seconds for millions of items).
// The draws and the rounds come in exactly the order of rounds one by one.
#pragma once
#include <cstdint>

// draw() makes a Round (its draws in their order), fetch(round) asks for
// its places ahead, run(round) swaps them.
template <typename Round, typename Draw, typename Fetch, typename Run>
void Ds_ShuffleRounds(int64_t total, Draw draw, Fetch fetch, Run run)
{
    constexpr int kBatch = 64;
    constexpr int kAhead = 8;
    Round rounds[kBatch];
    for (int64_t done = 0; done < total;) {
        const int n = static_cast<int>(total - done < kBatch ? total - done : kBatch);
        for (int i = 0; i < n; ++i) rounds[i] = draw();
        for (int i = 0; i < n && i < kAhead; ++i) fetch(rounds[i]);
        for (int i = 0; i < n; ++i) {
            if (i + kAhead < n) fetch(rounds[i + kAhead]);
            run(rounds[i]);
        }
        done += n;
    }
}
