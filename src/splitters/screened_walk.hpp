#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/parallel.hpp"
#include "core/tie_tolerance.hpp"
#include "splitters/splitter.hpp"
#include "tree/univariate_split_candidate.hpp"

// The boundary walk for a criterion that keeps its side sums in registers and can rule a
// boundary out without dividing. Walker holds the running sums: start(left, right) loads
// them, move(p) passes sample p with moveSample's operations, scores(lw, rw) returns both
// sides' impurities as scoreSides would, beaten(lw, rw, best) is true only when the
// boundary's proxy provably cannot exceed best, fellShort(lw, rw, proxy, best) hears of a
// scored boundary that did not, keep() notes the sums of a new best and kept(left, right)
// writes them out. A walker with kBlocks also takes long nodes a block of boundaries at a
// time: summarize(first, last, lwExit, summary) passes samples first..last (lwExit: the left
// weight after them) writing kSummarySize doubles that begin with its state, save/load write and
// read that state, and blockBeaten(entry, exit, lwEntry, rwExit, best) is true only when no
// boundary between the two summaries can exceed best. A walker whose summary ends with the
// block's reach (kReachInParts) gives passSums(first, last, summary) and reachOf(first, last)
// in place of summarize. scoredEnd(proxy, summary) hears the proxy of a boundary that ends a
// block, scored by the survey, with that block's summary. Only for nodes whose values are all
// finite (Splitter::screenable); the result is searchBestSplit's, because a boundary ruled out
// would have failed its strict test.
namespace screened_walk {

// Boundaries a walker may rule out together; long enough that the bound's cost spreads thin,
// short enough that the bound stays tight.
constexpr size_t kBlock = 64;
constexpr size_t kMaxSummary = 8;

// Whether the boundaries of the block of samples first..last all lie inside one run of tied
// values: the values are sorted, so the tolerance of the one before the block covers every
// later one up to the block's last. Such a block holds no boundary: the walk passes it on its
// sums alone, never bounding it.
inline bool insideOneTie(const float* values, size_t first, size_t last) {
  return values[first - 1] + kTieTolerance >= values[last];
}

// The walk's first pass over a node's blocks: the walker passes each block's samples,
// summarising the block (its sums at the end, and what its bound needs) into summaries, and
// the best proxy of the boundaries that end a block is returned. The walker is saved into
// entry first and left where it began. A walker whose sums add up in any order
// (kSurveyInParts) is surveyed in parts on the threads lent: each part counts its blocks, the
// parts' totals are added in order, and each part then summarises and scores its blocks.
template <typename R, typename Walker>
R surveyBlocks(Walker& walker, const float* values, WeightPrefix<R> prefix, size_t start,
               R endPrefix, size_t jFirst, size_t numBlocks, double* entry, double* summaries,
               const Parallel* parallel) {
  static_assert(Walker::kSummarySize <= kMaxSummary, "a walker's state fits the entry");
  walker.save(entry);
  // The walker hears each proxy it scores here: a bound may read it back from the summary.
  const auto scoreEnd = [&](const Walker& w, size_t last, R leftWeight, R& known,
                            double* summary) {
    if (values[last - 1] + kTieTolerance >= values[last]) return;
    const R rightWeight = endPrefix - prefix[last];
    const auto [leftImpurity, rightImpurity] = w.scores(leftWeight, rightWeight);
    const R proxy = splitProxy(leftWeight, leftImpurity, rightWeight, rightImpurity);
    w.scoredEnd(proxy, summary);
    known = std::max(known, proxy);
  };
  R known = -std::numeric_limits<R>::infinity();
  if constexpr (Walker::kSurveyInParts) {
    const size_t parts = partsFor(parallel, numBlocks, 256);
    if (parts > 1) {
      std::vector<int64_t> blockOnes(numBlocks);
      std::vector<int64_t> onesBefore(parts);
      runParts(parallel, parts, [&](size_t part) {
        const auto [from, to] = partRange(numBlocks, parts, part);
        int64_t total = 0;
        for (size_t b = from; b < to; ++b) {
          const size_t j = jFirst + b * kBlock;
          blockOnes[b] = walker.onesIn(j - 1, j + kBlock - 2);
          total += blockOnes[b];
        }
        onesBefore[part] = total;
      });
      int64_t ones = walker.leftOnes();
      for (int64_t& before : onesBefore) {
        const int64_t total = before;
        before = ones;
        ones += total;
      }
      std::vector<R> partKnown(parts, -std::numeric_limits<R>::infinity());
      runParts(parallel, parts, [&](size_t part) {
        const auto [from, to] = partRange(numBlocks, parts, part);
        Walker w = walker;
        int64_t leftOnes = onesBefore[part];
        for (size_t b = from; b < to; ++b) {
          const size_t last = jFirst + b * kBlock + kBlock - 1;
          const R leftWeight = prefix[last] - prefix[start];
          leftOnes += blockOnes[b];
          double* const summary = summaries + b * Walker::kSummarySize;
          w.summarizeAfter(leftOnes, leftWeight, summary);
          scoreEnd(w, last, leftWeight, partKnown[part], summary);
        }
      });
      for (const R best : partKnown)
        known = std::max(known, best);
      return known;
    }
  }
  if constexpr (Walker::kReachInParts) {
    const size_t parts = partsFor(parallel, numBlocks, 256);
    if (parts > 1) {
      // The sums in walk order on one thread, while the others take each block's reach, which
      // is apart from the sums and goes to its own field of the summary; then each block's end
      // is scored in parts, read back from its summary.
      const Walker reaching = walker;
      runParts(parallel, parts, [&](size_t part) {
        if (part == 0) {
          size_t j = jFirst;
          for (size_t b = 0; b < numBlocks; ++b, j += kBlock)
            walker.passSums(j - 1, j + kBlock - 2, summaries + b * Walker::kSummarySize);
          return;
        }
        const auto [from, to] = partRange(numBlocks, parts - 1, part - 1);
        for (size_t b = from; b < to; ++b) {
          const size_t first = jFirst + b * kBlock;
          const size_t last = first + kBlock - 1;
          summaries[b * Walker::kSummarySize + Walker::kSummarySize - 1] =
              insideOneTie(values, first, last) ? 0.0 : reaching.reachOf(first - 1, last - 1);
        }
      });
      walker.load(entry);
      std::vector<R> partKnown(parts, -std::numeric_limits<R>::infinity());
      runParts(parallel, parts, [&](size_t part) {
        const auto [from, to] = partRange(numBlocks, parts, part);
        Walker w = walker;
        for (size_t b = from; b < to; ++b) {
          const size_t last = jFirst + b * kBlock + kBlock - 1;
          double* const summary = summaries + b * Walker::kSummarySize;
          w.load(summary);
          scoreEnd(w, last, prefix[last] - prefix[start], partKnown[part], summary);
        }
      });
      for (const R best : partKnown)
        known = std::max(known, best);
      return known;
    }
  }
  size_t j = jFirst;
  for (size_t b = 0; b < numBlocks; ++b, j += kBlock) {
    const size_t last = j + kBlock - 1;
    const R leftWeight = prefix[last] - prefix[start];
    double* const summary = summaries + b * Walker::kSummarySize;
    if constexpr (Walker::kReachInParts) {
      walker.passSums(j - 1, last - 1, summary);
      summary[Walker::kSummarySize - 1] =
          insideOneTie(values, j, last) ? 0.0 : walker.reachOf(j - 1, last - 1);
    } else {
      walker.summarize(j - 1, last - 1, leftWeight, summary);
    }
    scoreEnd(walker, last, leftWeight, known, summary);
  }
  walker.load(entry);
  return known;
}

}  // namespace screened_walk

// The best boundary one run of the walk found, first of equals.
template <typename R>
struct WalkFound {
  R best = -std::numeric_limits<R>::infinity();
  size_t j = 0;  // 0: none
  R leftWeight = 0, rightWeight = 0, leftImpurity = 0, rightImpurity = 0;
};

template <typename R, typename T, typename Walker>
bool walkScreened(Splitter<R, T>& splitter, UnivariateSplitCandidate& c, size_t minLeafSize,
                  Walker& walker) {
  using screened_walk::kBlock;
  using Stats = typename Splitter<R, T>::Stats;
  Stats& left = splitter.walk.left;
  Stats& right = splitter.walk.right;
  left.assign(splitter.statsSize, R(0));
  Splitter<R, T>::loadNodeStats(splitter, c, right);
  if (c.count < 2 * minLeafSize || c.weight <= 0 || c.end < c.start + 1) return false;
  const float* values = splitter.values->memptr();
  const WeightPrefix<R> prefix = splitter.prefix();
  const size_t start = c.start;
  const size_t end = c.end;
  if (end + 1 - start < 2 * minLeafSize) return false;
  // Boundaries j (between j - 1 and j) leave minLeafSize samples on either side; the walk's
  // moves past the last of them change nothing it reports.
  const size_t jFirst = start + std::max<size_t>(minLeafSize, 1);
  const size_t jLast = minLeafSize == 0 ? end : end + 1 - minLeafSize;
  walker.start(left, right);
  size_t i = start;
  for (; i + 1 < jFirst; ++i)
    walker.move(i);
  const R endPrefix = prefix[end + 1];
  // Blocks of kBlock boundaries, the first starting at jFirst; the rest is walked singly.
  const size_t numBlocks = Walker::kBlocks ? (jLast + 1 - jFirst) / kBlock : 0;
  double blockStart[screened_walk::kMaxSummary] = {};
  std::vector<double>& summaries = splitter.walk.blocks;
  R floor = -std::numeric_limits<R>::infinity();
  if (numBlocks >= 2) {
    summaries.resize(numBlocks * Walker::kSummarySize);
    floor = screened_walk::surveyBlocks(walker, values, prefix, start, endPrefix, jFirst,
                                        numBlocks, blockStart, summaries.data(),
                                        splitter.parallel);
  }
  // The walk over the blocks fromBlock.., with the walker at the entry of the first: up to the
  // end of block toBlock - 1, or to the last boundary when toEnd (blocks at all or not).
  const auto walkBlocks = [&](Walker& w, size_t fromBlock, size_t toBlock, bool toEnd) {
    WalkFound<R> found;
    const bool blocked = numBlocks >= 2;
    size_t j = blocked ? jFirst + fromBlock * kBlock : jFirst;
    const size_t jEnd = toEnd ? jLast : jFirst + toBlock * kBlock - 1;
    size_t block = fromBlock;
    size_t blockEnd = blocked ? j : jLast + 1;
    for (; j <= jEnd; ++j) {
      if (j == blockEnd) {
        // A block whose bound lies below both the walk's best and the best boundary the survey
        // saw holds no boundary that could become the best: the walk passes it unscored.
        const size_t last = j + kBlock - 1;
        const double* entry =
            block == 0 ? blockStart : summaries.data() + (block - 1) * Walker::kSummarySize;
        const double* summary = summaries.data() + block * Walker::kSummarySize;
        const R bar = std::max(found.best, floor);
        ++block;
        blockEnd = block < numBlocks ? j + kBlock : jLast + 1;
        // A block inside one run of tied values: the walk takes its sums from the summary,
        // which the survey added up in walk order.
        if (screened_walk::insideOneTie(values, j, last) ||
            (bar > -std::numeric_limits<R>::infinity() &&
             w.blockBeaten(entry, summary, prefix[j - 1] - prefix[start],
                           endPrefix - prefix[last], bar))) {
          w.load(summary);
          j = last;
          continue;
        }
      }
      w.move(j - 1);
      const float tolerated = values[j - 1] + kTieTolerance;
      if (tolerated >= values[j]) continue;
      const R leftWeight = prefix[j] - prefix[start];
      const R rightWeight = endPrefix - prefix[j];
      if (found.j != 0 && w.beaten(leftWeight, rightWeight, found.best)) continue;
      const auto [leftImpurity, rightImpurity] = w.scores(leftWeight, rightWeight);
      const R proxy = splitProxy(leftWeight, leftImpurity, rightWeight, rightImpurity);
      // Strict: among equal proxies the lowest boundary stays.
      if (found.best >= proxy) {
        w.fellShort(leftWeight, rightWeight, proxy, found.best);
        continue;
      }
      found = {proxy, j, leftWeight, rightWeight, leftImpurity, rightImpurity};
      w.keep();
    }
    return found;
  };
  // Long nodes walk their blocks in parts on the threads lent: each part enters its first block
  // with the survey's sums there (the walk's own), keeps its own best, and the parts' bests are
  // taken in walk order, the first of equals staying; a part's lower best only passes fewer
  // blocks unscored.
  const size_t parts = numBlocks >= 2 ? partsFor(splitter.parallel, numBlocks, 256) : 1;
  WalkFound<R> found;
  // The parts' walkers outlive the walk: the best part's one hands over its kept sides below.
  std::vector<Walker> walkers;
  Walker* kept = &walker;
  if (parts <= 1) {
    found = walkBlocks(walker, 0, numBlocks, true);
  } else {
    walkers.assign(parts, walker);
    std::vector<WalkFound<R>> partFound(parts);
    runParts(splitter.parallel, parts, [&](size_t part) {
      const auto [fromBlock, toBlock] = partRange(numBlocks, parts, part);
      if (fromBlock > 0) {
        walkers[part].load(summaries.data() + (fromBlock - 1) * Walker::kSummarySize);
      }
      partFound[part] = walkBlocks(walkers[part], fromBlock, toBlock, part + 1 == parts);
    });
    for (size_t part = 0; part < parts; ++part) {
      if (partFound[part].j != 0 && !(found.best >= partFound[part].best)) {
        found = partFound[part];
        kept = &walkers[part];
      }
    }
  }
  if (found.j == 0) return false;
  splitter.recordSplit(c, found.j - 1, found.j, found.leftWeight, found.rightWeight,
                       found.leftImpurity, found.rightImpurity, splitter.nodeShare(c));
  splitter.walk.bestLeft.resize(splitter.statsSize);
  splitter.walk.bestRight.resize(splitter.statsSize);
  kept->kept(splitter.walk.bestLeft.data(), splitter.walk.bestRight.data());
  splitter.keepBestSides(c);
  return true;
}
