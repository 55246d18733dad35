// The library's own branch-and-bound search (search/driver.cpp) and the node state its callbacks reach:
// the node's ids, the cuts in force at the node and the node LP's values.
#pragma once

#include "../internal.h"

#include <deque>

namespace qlvo {

// A cut of a node: a row over the columns of the solved model.
struct NodeCut {
  int type = 0;
  char rtype = 'L';
  double rhs = 0;
  std::vector<Coef> coefs;
  uint64_t pool = 0;  // the pool cut it was loaded from (0: added at the node)
};

// A branching object's data (branchobj.cpp).
struct BoBranch {
  std::vector<char> btype;
  std::vector<int> bcol;
  std::vector<double> bval;
  std::vector<NodeCut> rows;
  std::vector<uint64_t> cuts;  // pool cut handles
};
struct BranchData {
  std::vector<BoBranch> branches;
  int priority = 0, preferred = 0, id = 0;
};

struct NodeState {
  QLVOprob_s* p = nullptr;
  int baseRows = 0;                     // rows of the model; node cuts follow them in the node LP
  int node = 0, parent = 0, depth = 0;  // the node being processed (0: none)
  bool plunged = false;                 // the LP holds the parent's basis
  bool inLp = false;                    // the node LP's values below are those of this node
  std::deque<NodeCut> cutRows;          // every node cut of the search
  std::vector<int> current;             // the cuts in force at the node (indices into cutRows)
  std::vector<std::vector<int>> lists;  // cut lists met so far (to tell whether the LP holds one)
  std::vector<double> rowAct, colDual, rowDual;
  std::vector<BranchData> stored;  // branching objects handed to the search at this node
  int listFor(const std::vector<int>& cuts);
};

// Branching objects stored outside a solve: the root of the next search branches on them.
struct BranchStore {
  std::vector<BranchData> objects;
};
// 0 when d is a sound object of p, else the first fault (the codes of QLVO_bo_validate).
int boValidate(const QLVOprob_s* p, const BranchData& d);

// The pool key of a cut handle of p's pool (an error when it names none: cutpool.cpp).
uint64_t poolCutId(QLVOprob_s* p, QLVOcut h);

// Objects the search lends to chgbranchobject and takes back (branchobj.cpp): boTake copies a
// returned object's data when it is valid and of p (true) and destroys it unless it is the lent one.
struct QLVObranchobject_s* boLend(QLVOprob_s* p, BranchData d);
bool boTake(QLVOprob_s* p, struct QLVObranchobject_s* ret, struct QLVObranchobject_s* lent, BranchData& out);
void boRelease(struct QLVObranchobject_s* bo);

struct HModel;
struct RunOut;
// A node-level callback is registered, branching objects are stored for the root, or the control
// QLVO_MIPSEARCH asks for it: the MIP is solved by the search.
bool searchWanted(QLVOprob_s* p);
// The search on the HiGHS instance h (the model is passed to it as an LP).
void runSearch(void* h, QLVOprob_s* p, HModel& m, const std::string& flags, int threads, RunOut& o);

}  // namespace qlvo

struct QLVObranchobject_s : QLVOobject_s {
  qlvo::BranchData d;
  int isoriginal = 1;
};
