#pragma once

#include <armadillo>
#include <cstddef>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <vector>

#include "categorical/categorical_split_candidate.hpp"
#include "categorical/categorical_splitter.hpp"
#include "categorical/routing_node.hpp"
#include "core/inner_discretizer_base.hpp"
#include "tree/tree_builder.hpp"

// Grows the chain of category splits, turns its leaves into bins in split order
// (then the leftover bin, then the missing-value bin) and routes new samples.
template <typename D, typename T>
class CategoricalDiscretizer : public virtual InnerDiscretizerBase<D> {
 public:
  void transform(const arma::Mat<float>& X, arma::Row<size_t>& out) const override;
  size_t routeToBin(const std::vector<float>& featureValues) const override;
  ~CategoricalDiscretizer() override = default;

  // Grows the chain over every sample of the splitter's indicators; Source as in
  // CategoricalSplitter.
  template <typename Source>
  void buildTree(CategoricalSplitter<D, T, Source>& splitter, size_t minLeafSize,
                 double minGainSplit, size_t maxDepth, size_t maxLeafNodes);
  template <typename Source>
  void processLeaves(CategoricalSplitter<D, T, Source>& splitter);
  size_t appendLeaf(const std::vector<size_t>& samples);
  void finalizeNodeAsLeaf(size_t nodeId, const std::vector<size_t>& samples);
  void appendNanRoutingBin();
  const std::vector<T>& getBinPredictions() const;

  int32_t treeStatus = 0;
  std::vector<size_t> featureIndices;
  std::vector<T> binPredictions;
  std::vector<RoutingNode> routingNodes;
  std::vector<std::vector<size_t>> leafSamples;
  // Training samples with none of the trained indicators set, ascending. They
  // take no part in growth and fill the missing-value bin, as transform would
  // route them.
  std::vector<size_t> missingSamples;

 private:
  void resetForGrowth();
  // Turns the parent's routing node into a split whose in-child is the next bin;
  // returns the index of the new routing node for the out-child.
  size_t recordSplit(const CategoricalSplitCandidate& parent, const std::vector<size_t>& inSamples);
  template <typename Source>
  CategoricalSplitCandidate makeRoot(CategoricalSplitter<D, T, Source>& splitter);
  template <typename Source>
  void appendMissingBin(CategoricalSplitter<D, T, Source>& splitter);

  // Follows the chain from node 0; isSet(feature) tells whether the sample has
  // the indicator of that feature.
  template <typename IsSet>
  size_t walkRoutingNodes(IsSet isSet) const;

  template <bool kCheckRows>
  size_t binOfColumn(const arma::Mat<float>& X, size_t column, size_t missingBin) const;
};

template <typename D, typename T>
void CategoricalDiscretizer<D, T>::resetForGrowth() {
  this->fitStatus = 0;
  this->binSampleIndices.clear();
  this->binSampleCounts.clear();
  this->binWeights.clear();
  this->binStats.clear();
  this->numLeaves = 0;
  routingNodes.assign(1, RoutingNode{});
  leafSamples.clear();
  missingSamples.clear();
  treeStatus = 0;
}

template <typename D, typename T>
size_t CategoricalDiscretizer<D, T>::recordSplit(const CategoricalSplitCandidate& parent,
                                                 const std::vector<size_t>& inSamples) {
  const size_t inBin = appendLeaf(inSamples);
  const size_t outNode = routingNodes.size();
  routingNodes.push_back(RoutingNode{});
  RoutingNode& split = routingNodes[parent.nodeId];
  split.isLeaf = false;
  split.feature = parent.splitFeature;
  split.inBin = inBin;
  split.outNode = outNode;
  return outNode;
}

template <typename D, typename T>
template <typename Source>
CategoricalSplitCandidate CategoricalDiscretizer<D, T>::makeRoot(
    CategoricalSplitter<D, T, Source>& splitter) {
  CategoricalSplitCandidate root;
  const Source& indicators = splitter.indicators;
  root.samples.reserve(indicators.sampleCount());
  for (size_t s = 0; s < indicators.sampleCount(); ++s) {
    (indicators.anySet(s, featureIndices) ? root.samples : missingSamples).push_back(s);
  }
  root.features = featureIndices;
  root.count = root.samples.size();
  root.weight = splitter.sumWeights(root.samples);
  root.impurity = splitter.score(root.samples);
  return root;
}

template <typename D, typename T>
template <typename Source>
void CategoricalDiscretizer<D, T>::buildTree(CategoricalSplitter<D, T, Source>& splitter,
                                             size_t minLeafSize, double minGainSplit,
                                             size_t maxDepth, size_t maxLeafNodes) {
  resetForGrowth();
  const TreeBuilder<CategoricalSplitCandidate> builder(minLeafSize, minGainSplit, maxDepth,
                                                       maxLeafNodes);
  const double epsilon = builder.epsilon;
  CategoricalSplitCandidate root = makeRoot(splitter);

  // Samples of the nodes that are leaves for now but could still be split.
  std::map<size_t, std::vector<size_t>> openLeaves;

  // A node is searched here before the loop sees it (the root in advance, each
  // out-child inside onSplit); the loop then asks for the same node again right
  // away. The search is deterministic, so that answer is replayed, not recomputed.
  const CategoricalSplitCandidate* replayNode = nullptr;
  bool replayResult = false;
  auto searchAhead = [&](CategoricalSplitCandidate& c) {
    replayResult = splitter.findBestSplit(c, minLeafSize);
    replayNode = &c;
    return replayResult;
  };

  if (root.impurity <= epsilon || !searchAhead(root)) {
    finalizeNodeAsLeaf(0, root.samples);
  } else {
    openLeaves.emplace(0, root.samples);
    auto findSplit = [&](CategoricalSplitCandidate& c, size_t leafSize) {
      if (c.terminal) return false;
      if (&c == replayNode) {
        replayNode = nullptr;
        return replayResult;
      }
      return splitter.findBestSplit(c, leafSize);
    };
    auto createChildren = [&](CategoricalSplitCandidate& c) { return splitter.makeChildren(c); };
    auto onSplit = [&](CategoricalSplitCandidate& parent,
                       std::vector<CategoricalSplitCandidate>& children) {
      openLeaves.erase(parent.nodeId);
      CategoricalSplitCandidate& outChild = children[0];
      outChild.nodeId = recordSplit(parent, children[1].samples);
      const size_t outNode = outChild.nodeId;
      const bool depthAllows = maxDepth == 0 || outChild.depth < maxDepth;
      if (outChild.impurity > epsilon && depthAllows && searchAhead(outChild)) {
        openLeaves.emplace(outNode, outChild.samples);
      } else {
        finalizeNodeAsLeaf(outNode, outChild.samples);
      }
    };
    builder.buildTree(root, findSplit, createChildren, onSplit);
    for (const auto& entry : openLeaves)
      finalizeNodeAsLeaf(entry.first, entry.second);
  }
  treeStatus = 1;
  this->numLeaves = leafSamples.size();
}

template <typename D, typename T>
template <typename Source>
void CategoricalDiscretizer<D, T>::processLeaves(CategoricalSplitter<D, T, Source>& splitter) {
  if (treeStatus != 1) throw std::runtime_error("tree must be fit before leaves are processed");
  this->binSampleIndices.clear();
  binPredictions.clear();
  this->binStats.clear();
  this->binSampleCounts.clear();
  this->binWeights.clear();
  for (const std::vector<size_t>& leaf : leafSamples) {
    this->binSampleIndices.push_back(leaf);
    binPredictions.push_back(splitter.predict(leaf));
    this->binStats.push_back(splitter.statsForSamples(leaf));
    this->binSampleCounts.push_back(leaf.size());
    this->binWeights.push_back(splitter.sumWeights(leaf));
  }
  treeStatus = 2;
  appendMissingBin(splitter);
  this->fitStatus = 1;
}

template <typename D, typename T>
size_t CategoricalDiscretizer<D, T>::appendLeaf(const std::vector<size_t>& samples) {
  leafSamples.push_back(samples);
  return leafSamples.size() - 1;
}

template <typename D, typename T>
void CategoricalDiscretizer<D, T>::finalizeNodeAsLeaf(size_t nodeId,
                                                      const std::vector<size_t>& samples) {
  RoutingNode leaf;
  leaf.bin = appendLeaf(samples);
  routingNodes[nodeId] = leaf;
}

template <typename D, typename T>
void CategoricalDiscretizer<D, T>::appendNanRoutingBin() {
  this->binSampleIndices.emplace_back();
  const size_t statsLength = this->binStats.empty() ? 0 : this->binStats.front().size();
  this->binStats.emplace_back(statsLength, D(0));
  this->binSampleCounts.push_back(0);
  this->binWeights.push_back(D(0));
  binPredictions.push_back(T(0));
}

template <typename D, typename T>
template <typename Source>
void CategoricalDiscretizer<D, T>::appendMissingBin(CategoricalSplitter<D, T, Source>& splitter) {
  // Without missing rows the bin keeps the zero statistics and prediction 0 it
  // always had, whatever the splitter would say of an empty list.
  if (missingSamples.empty()) {
    appendNanRoutingBin();
    return;
  }
  this->binSampleIndices.push_back(missingSamples);
  binPredictions.push_back(splitter.predict(missingSamples));
  this->binStats.push_back(splitter.statsForSamples(missingSamples));
  this->binSampleCounts.push_back(missingSamples.size());
  this->binWeights.push_back(splitter.sumWeights(missingSamples));
}

template <typename D, typename T>
const std::vector<T>& CategoricalDiscretizer<D, T>::getBinPredictions() const {
  this->ensureTrained();
  return binPredictions;
}

template <typename D, typename T>
template <typename IsSet>
size_t CategoricalDiscretizer<D, T>::walkRoutingNodes(IsSet isSet) const {
  const RoutingNode* node = &routingNodes[0];
  while (!node->isLeaf) {
    if (isSet(node->feature)) return node->inBin;
    node = &routingNodes[node->outNode];
  }
  return node->bin;
}

template <typename D, typename T>
size_t CategoricalDiscretizer<D, T>::routeToBin(const std::vector<float>& featureValues) const {
  if (featureValues.size() != featureIndices.size()) {
    throw std::invalid_argument("featureValues length must match trained featureIndices count");
  }
  this->ensureTrained();
  bool anySet = false;
  for (const float value : featureValues)
    anySet = anySet || indicatorSet(value);
  if (!anySet) return this->binStats.size() - 1;
  return walkRoutingNodes([&](size_t feature) {
    for (size_t p = 0; p < featureIndices.size(); ++p) {
      if (featureIndices[p] == feature) return indicatorSet(featureValues[p]);
    }
    throw std::runtime_error("routing split feature not in featureIndices");
  });
}

template <typename D, typename T>
template <bool kCheckRows>
size_t CategoricalDiscretizer<D, T>::binOfColumn(const arma::Mat<float>& X, size_t column,
                                                 size_t missingBin) const {
  auto isSet = [&](size_t feature) {
    return indicatorSet(kCheckRows ? X(feature, column) : X.at(feature, column));
  };
  for (const size_t f : featureIndices) {
    if (isSet(f)) return walkRoutingNodes(isSet);
  }
  return missingBin;
}

template <typename D, typename T>
void CategoricalDiscretizer<D, T>::transform(const arma::Mat<float>& X,
                                             arma::Row<size_t>& out) const {
  this->ensureTrained();
  out.set_size(X.n_cols);
  const size_t missingBin = this->binStats.size() - 1;
  // Rows are checked per read only when some trained or split row lies outside
  // X, so that the error comes exactly where the scan reaches that row.
  bool checkRows = false;
  for (const size_t f : featureIndices)
    checkRows = checkRows || f >= X.n_rows;
  for (const RoutingNode& node : routingNodes) {
    checkRows = checkRows || (!node.isLeaf && node.feature >= X.n_rows);
  }
  for (size_t i = 0; i < X.n_cols; ++i) {
    out[i] = checkRows ? binOfColumn<true>(X, i, missingBin) : binOfColumn<false>(X, i, missingBin);
  }
}

extern template class CategoricalDiscretizer<double, unsigned long>;
extern template class CategoricalDiscretizer<double, float>;
