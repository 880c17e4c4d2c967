/*
 * Drives the tree builder with scripted nodes instead of real data, to pin which nodes it
 * searches, which it splits and in what order. The builder works through three callbacks: one
 * searches a node for a split, one makes its children, and one is told of the split before the
 * children are searched. ScriptedTree answers them from its maps and logs the node ids, and the
 * tests compare those logs. Zero for the depth or leaf limit means no limit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>
#include <vector>

#include "tree/gain_order.hpp"
#include "tree/tree_builder.hpp"

namespace {

// Nodes of a scripted binary tree, numbered like an implicit heap: node k has
// children 2k+1 (left) and 2k+2 (right).
struct FakeNode {
  size_t depth = 0;
  // Not pure by default, so a node is searched unless a test sets its impurity otherwise.
  double impurity = 1.0;
  double gain = 0.0;
  size_t id = 0;
  // Growth under a leaf limit takes the node with the greatest gain first, so nodes need this
  // order; gainLess also places NaN gains.
  friend bool operator<(const FakeNode& a, const FakeNode& b) { return gainLess(a.gain, b.gain); }
};

struct ScriptedTree {
  // A node missing here is still searched, but the search returns false and it stays a leaf.
  std::map<size_t, double> gains;       // nodes with a split, and its gain
  std::map<size_t, double> impurities;  // default 1
  std::vector<size_t> searched;
  std::vector<size_t> split;

  FakeNode root() { return node(0, 0); }

  FakeNode node(size_t id, size_t depth) {
    FakeNode n;
    n.id = id;
    n.depth = depth;
    auto it = impurities.find(id);
    if (it != impurities.end()) n.impurity = it->second;
    return n;
  }

  // The id is logged before the lookup, so searched also holds the nodes that turn out to be
  // leaves, while split holds only those the builder really divided.
  void grow(const TreeBuilder<FakeNode>& builder) {
    FakeNode r = root();
    builder.buildTree(
        r,
        [this](FakeNode& n, size_t) {
          searched.push_back(n.id);
          auto it = gains.find(n.id);
          if (it == gains.end()) return false;
          n.gain = it->second;
          return true;
        },
        [this](FakeNode& n) {
          return std::vector<FakeNode>{node(2 * n.id + 1, n.depth + 1),
                                       node(2 * n.id + 2, n.depth + 1)};
        },
        [this](FakeNode& parent, std::vector<FakeNode>&) { split.push_back(parent.id); });
  }
};

using Ids = std::vector<size_t>;
const double kEps = std::numeric_limits<double>::epsilon();

}  // namespace

TEST(TreeBuilder, EpsilonIsTheDoubleMachineEpsilon) {
  TreeBuilder<FakeNode> builder(1, 0.0, 0, 0);
  EXPECT_EQ(2.220446049250313e-16, builder.epsilon);
}

// The root has a gain in the script, so an empty search log shows that the impurity check comes
// before the search.
TEST(TreeBuilder, PureRootIsNeverSearched) {
  ScriptedTree tree;
  tree.impurities[0] = 0.0;
  tree.gains[0] = 1.0;
  tree.grow(TreeBuilder<FakeNode>(1, 0.0, 0, 0));
  EXPECT_TRUE(tree.searched.empty());
  EXPECT_TRUE(tree.split.empty());
}

TEST(TreeBuilder, RootWithoutSplitIsASingleLeaf) {
  ScriptedTree tree;
  tree.grow(TreeBuilder<FakeNode>(1, 0.0, 0, 0));
  EXPECT_EQ(Ids{0}, tree.searched);
  EXPECT_TRUE(tree.split.empty());
}

// Children are searched left then right and pushed in that order, so the stack hands back the
// right one first. Splitting 0 searches 1 and 2; splitting 2 searches 5 and 6; only then does 1
// split and 3 and 4 get searched. The equal gains of 1 and 2 play no part.
TEST(TreeBuilder, DepthFirstGrowsTheRightSubtreeFirst) {
  ScriptedTree tree;
  tree.gains = {{0, 0.5}, {1, 0.1}, {2, 0.1}};
  tree.grow(TreeBuilder<FakeNode>(1, 0.0, 0, 0));
  EXPECT_EQ((Ids{0, 2, 1}), tree.split);
  EXPECT_EQ((Ids{0, 1, 2, 5, 6, 3, 4}), tree.searched);
}

// A split replaces one leaf with two, so a limit of n leaves allows n - 1 splits. With four
// leaves, after 0 and 2 the frontier holds 1 (0.2), 5 and 6 (0.1 each), and 1 wins.
TEST(TreeBuilder, LeafLimit) {
  struct Case {
    const char* name;
    size_t maxLeafNodes;
    Ids split;
  };
  // Root children gain 0.2 (left) and 0.4 (right); every grandchild has a split too.
  const Case cases[] = {
      {"one leaf: root searched, not split", 1, {}},
      {"two leaves: only the root", 2, {0}},
      {"three leaves: the better child", 3, {0, 2}},
      {"four leaves: then the next best", 4, {0, 2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedTree tree;
    tree.gains = {{0, 1.0}, {1, 0.2}, {2, 0.4}, {3, 0.01}, {4, 0.01}, {5, 0.1}, {6, 0.1}};
    tree.grow(TreeBuilder<FakeNode>(1, 0.0, 3, c.maxLeafNodes));
    EXPECT_EQ(c.split, tree.split);
  }
  // Children are searched as soon as their parent splits, even if never popped.
  ScriptedTree tree;
  tree.gains = {{0, 1.0}, {1, 0.2}, {2, 0.4}};
  tree.grow(TreeBuilder<FakeNode>(1, 0.0, 0, 2));
  EXPECT_EQ((Ids{0, 1, 2}), tree.searched);
}

TEST(TreeBuilder, MaxDepthOneSplitsOnlyTheRoot) {
  // Runs growth both without and with a leaf limit, as the depth limit must hold in either
  // visiting order. Ten leaves is far above the two reached here, so that limit never bites.
  for (size_t maxLeafNodes : {0, 10}) {
    ScriptedTree tree;
    tree.gains = {{0, 1.0}, {1, 0.5}, {2, 0.5}};
    tree.grow(TreeBuilder<FakeNode>(1, 0.0, 1, maxLeafNodes));
    EXPECT_EQ(Ids{0}, tree.split);
    EXPECT_EQ(Ids{0}, tree.searched);  // depth-1 children are not even searched
  }
}

TEST(TreeBuilder, MinGainSplitAllowsOneEpsilonOfSlack) {
  struct Case {
    const char* name;
    double gain;
    bool split;
  };
  // Near 0.5 doubles are spaced finely enough that subtracting one or two epsilons is exact, so
  // the cases fall just where they say. NaN passes because a comparison with it is false, so the
  // rule must be one that rejects on a true comparison.
  const double minGain = 0.5;
  const Case cases[] = {
      {"gain equal to the limit", minGain, true},
      {"one epsilon below still splits", minGain - kEps, true},
      {"two epsilons below does not", minGain - 2 * kEps, false},
      {"NaN gain passes the rule", std::nan(""), true},
      {"negative NaN gain passes too", -std::nan(""), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedTree tree;
    tree.gains = {{0, c.gain}};
    tree.grow(TreeBuilder<FakeNode>(1, minGain, 0, 0));
    EXPECT_EQ(c.split, !tree.split.empty());
  }
}

// NaN impurity stops a node only before its search. It fails the comparison that lets impure nodes
// through, so such a node becomes a leaf like a pure one.
TEST(TreeBuilder, NaNImpurity) {
  ScriptedTree root;
  root.impurities[0] = std::nan("");
  root.gains[0] = 1.0;
  root.grow(TreeBuilder<FakeNode>(1, 0.0, 0, 0));
  EXPECT_TRUE(root.searched.empty());

  // A child with NaN impurity is not searched either.
  ScriptedTree child;
  // Node 1 has a gain in the script, yet only 0 and 2 split. The depth limit of 2 keeps the
  // grandchildren from being searched.
  child.impurities[1] = std::nan("");
  child.gains = {{0, 1.0}, {1, 1.0}, {2, 1.0}};
  child.grow(TreeBuilder<FakeNode>(1, 0.0, 2, 0));
  EXPECT_EQ((Ids{0, 2}), child.split);

  // A candidate whose impurity turned NaN after its search is still split.
  TreeBuilder<FakeNode> builder(1, 0.0, 0, 0);
  FakeNode r;
  int splits = 0;
  builder.buildTree(
      r,
      [](FakeNode& n, size_t) {
        // Children find no split, so the count can only come from the root, whose impurity was
        // still 1 when it was checked and turns NaN on the next line.
        if (n.depth > 0) return false;
        n.impurity = std::nan("");
        return true;
      },
      [](FakeNode& n) { return std::vector<FakeNode>(2, FakeNode{n.depth + 1, 1.0, 0.0, 0}); },
      [&splits](FakeNode&, std::vector<FakeNode>&) { ++splits; });
  EXPECT_EQ(1, splits);
}

// The split of the root is reported before its children are searched. When the first child's
// search throws, the exception reaches the caller and the entry for node 0 is already there.
TEST(TreeBuilder, CallbackExceptionKeepsWhatWasRecorded) {
  ScriptedTree tree;
  tree.gains = {{0, 1.0}};
  TreeBuilder<FakeNode> builder(1, 0.0, 0, 0);
  FakeNode r = tree.root();
  EXPECT_THROW(builder.buildTree(
                   r,
                   [](FakeNode& n, size_t) {
                     if (n.depth > 0) throw std::runtime_error("child search failed");
                     n.gain = 1.0;
                     return true;
                   },
                   [&tree](FakeNode& n) {
                     return std::vector<FakeNode>{tree.node(1, n.depth + 1),
                                                  tree.node(2, n.depth + 1)};
                   },
                   [&tree](FakeNode& p, std::vector<FakeNode>&) { tree.split.push_back(p.id); }),
               std::runtime_error);
  EXPECT_EQ(Ids{0}, tree.split);
  EXPECT_EQ(1.0, r.gain);  // the caller's root received the split fields
}

// Both children start with id 0. Finding 42 in the search log shows that the builder passes the
// children by reference to the split callback and goes on with the changed vector, left child
// first.
TEST(TreeBuilder, ChildrenModifiedByOnSplitArePushed) {
  TreeBuilder<FakeNode> builder(1, 0.0, 0, 0);
  FakeNode r;
  std::vector<size_t> searchedIds;
  builder.buildTree(
      r,
      [&searchedIds](FakeNode& n, size_t) {
        searchedIds.push_back(n.id);
        return n.depth == 0;
      },
      [](FakeNode& n) { return std::vector<FakeNode>(2, FakeNode{n.depth + 1, 1.0, 0.0, 0}); },
      [](FakeNode&, std::vector<FakeNode>& children) { children[0].id = 42; });
  EXPECT_EQ((Ids{0, 42, 0}), searchedIds);
}
