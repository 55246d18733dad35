// Self-checking tests of saved states and solution files: save, restore and re-solve to the same
// optimum; damaged or foreign files refused with the problem left as it was; solution files read back
// to the values written.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "check.h"

namespace {

QLVOprob fresh() { return quietProblem(); }

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}
void spit(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << data;
}

// max 3x + 2y + z - w  s.t. x + y + z <= 4.5, x - y >= -2, x, y integer in [0, 3], z in [0, 10],
// w = |x - 2| through an abs constraint on d = x - 2 (d in [-2, 1]). By hand: x = 3, y = 1, z = 0.5,
// d = 1, w = 1: 9 + 2 + 0.5 - 1 = 10.5 (x = 3, y = 1.5 is not integer; x = 2, y = 2, z = 0.5 gives 10.5
// as well with w = 0: 6 + 4 + 0.5 = 10.5).
QLVOprob model() {
  QLVOprob p = fresh();
  QLVOsetprobname(p, "saved model");
  double lb[5] = {0, 0, 0, -2, -1e20}, ub[5] = {3, 3, 10, 1, 1e20}, obj[5] = {3, 2, 1, 0, -1};
  QLVOaddcols(p, 5, 0, obj, nullptr, nullptr, nullptr, lb, ub);
  int cols[5] = {0, 1, 2, 3, 4};
  char ct[5] = {'I', 'I', 'C', 'C', 'C'};
  QLVOchgcoltype(p, 5, cols, ct);
  char rt[3] = {'L', 'G', 'E'};
  double rhs[3] = {4.5, -2, -2};
  int64_t st[4] = {0, 3, 5, 7};
  int ci[7] = {0, 1, 2, 0, 1, 3, 0};
  double cv[7] = {1, 1, 1, 1, -1, 1, -1};
  QLVOaddrows64(p, 3, 7, rt, rhs, nullptr, st, ci, cv);  // d - x = -2
  const char names[] = "x\0y\0z with blank\0d\0w";
  QLVOaddnames(p, kQlvoNamesCols, names, 0, 4);
  int type = 4, res = 4, dcol = 3;
  int64_t cs = 0;
  QLVOaddgencons64(p, 1, 1, 0, &type, &res, &cs, &dcol, nullptr, nullptr);
  int dir = 'U', pri = 3;
  char dch = static_cast<char>(dir);
  QLVOloaddirs(p, 1, cols, &pri, &dch, nullptr, nullptr);
  QLVOchgobjsense(p, -1);
  QLVOsetdblcontrol(p, QLVO_MIPRELSTOP, 1e-9);
  return p;
}

double objval(QLVOprob p) {
  double v = std::nan("");
  QLVOgetdblattrib(p, QLVO_OBJVAL, &v);
  return v;
}

int cols(QLVOprob p) {
  int n = -1;
  QLVOgetintattrib(p, QLVO_COLS, &n);
  return n;
}

void testSaveRestore() {
  QLVOprob p = model();
  int s1, s2;
  CHECK(QLVOoptimize(p, "", &s1, &s2) == 0);
  CHECK_NEAR(objval(p), 10.5);
  CHECK(QLVOsaveas(p, "/tmp/qlvo_state_test") == 0);
  QLVOprob q = fresh();
  CHECK(QLVOrestore(q, "/tmp/qlvo_state_test", "") == 0);
  CHECK(cols(q) == 5);
  CHECK_NEAR(objval(q), 10.5);  // the results come back
  char name[1100] = {0};
  QLVOgetprobname(q, name);
  CHECK(std::string(name) == "saved model");
  double rel = 0;
  QLVOgetdblcontrol(q, QLVO_MIPRELSTOP, &rel);
  CHECK_NEAR(rel, 1e-9);
  int idx = -2;
  QLVOgetindex(q, kQlvoNamesCols, "z with blank", &idx);
  CHECK(idx == 2);
  int ndir = 0;
  QLVOgetdirs_witharraysizes(q, &ndir, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
  CHECK(ndir == 1);
  CHECK(QLVOoptimize(q, "", &s1, &s2) == 0);  // the general constraint came back too
  CHECK_NEAR(objval(q), 10.5);

  // Damaged, foreign or missing files: refused, and the problem is as it was.
  std::string good = slurp("/tmp/qlvo_state_test.svf");
  struct Case {
    const char* what;
    std::string data;
    const char* text;
  };
  std::string flipped = good;
  flipped[good.size() / 2] ^= 0x5a;
  std::string badVersion = good;
  badVersion[8] = 9;
  const Case cases[] = {
      {"truncated", good.substr(0, good.size() - 7), "truncated"},
      {"cut in the header", good.substr(0, 12), "truncated"},
      {"a flipped byte", flipped, "checksum"},
      {"another version", badVersion, "version"},
      {"foreign", "NAME something\nROWS\n", "not a saved problem"},
      {"empty", "", "not a saved problem"},
  };
  QLVOprob r = fresh();
  double one = 1, zero = 0, big = 5;
  QLVOaddcols(r, 1, 0, &one, nullptr, nullptr, nullptr, &zero, &big);
  for (const Case& c : cases) {
    spit("/tmp/qlvo_state_bad.svf", c.data);
    CHECK_MSG(QLVOrestore(r, "/tmp/qlvo_state_bad", "") == kQlvoErrFile, std::string(c.what));
    CHECK_MSG(lastError(r).find(c.text) != std::string::npos, std::string(c.what) + ": " + lastError(r));
    CHECK_MSG(lastError(r).find("/tmp/qlvo_state_bad.svf") != std::string::npos, lastError(r));
    CHECK(cols(r) == 1);
  }
  CHECK(QLVOrestore(r, "/tmp/qlvo_no_such_state", "") == kQlvoErrFile);
  CHECK(QLVOrestore(r, "/tmp", "v") == kQlvoErrFile);  // a directory
  CHECK(QLVOrestore(r, "/tmp/qlvo_state_test", "k") == kQlvoErrInvalidArgument);
  CHECK(QLVOsaveas(r, "/no/such/dir/x") == kQlvoErrFile);
  CHECK(cols(r) == 1);
  QLVOdestroyprob(r);
  QLVOdestroyprob(q);
  QLVOdestroyprob(p);
}

// min x + y s.t. x + 2y >= 4, 3x + y >= 6 (LP): x = 1.6, y = 1.2, objective 2.8, duals 0.4 and 0.2.
QLVOprob lp() {
  QLVOprob p = fresh();
  QLVOsetprobname(p, "lp");
  double lb[2] = {0, 0}, ub[2] = {1e20, 1e20}, obj[2] = {1, 1};
  QLVOaddcols(p, 2, 0, obj, nullptr, nullptr, nullptr, lb, ub);
  char rt[2] = {'G', 'G'};
  double rhs[2] = {4, 6};
  int64_t st[3] = {0, 2, 4};
  int ci[4] = {0, 1, 0, 1};
  double cv[4] = {1, 2, 3, 1};
  QLVOaddrows64(p, 2, 4, rt, rhs, nullptr, st, ci, cv);
  return p;
}

void testSolutionFiles() {
  QLVOprob p = lp();
  CHECK(QLVOwriteslxsol(p, "/tmp/qlvo_sol_test", "") == kQlvoErrNotAvailable);  // no solution yet
  int s1, s2;
  QLVOoptimize(p, "", &s1, &s2);
  CHECK_NEAR(objval(p), 2.8);
  struct Case {
    const char* what;
    int (*write)(QLVOprob, const char*, const char*);
    int (*read)(QLVOprob, const char*, const char*);
    const char* wflags;
    const char* rflags;
  };
  const Case cases[] = {{"slx", QLVOwriteslxsol, QLVOreadslxsol, "sdr", "l"},
                        {"slx compressed", QLVOwriteslxsol, QLVOreadslxsol, "z", "lz"},
                        {"binary", QLVOwritebinsol, QLVOreadbinsol, "", "x"}};
  for (const Case& c : cases) {
    CHECK_MSG(c.write(p, "/tmp/qlvo_sol_test", c.wflags) == 0, std::string(c.what) + ": " + lastError(p));
    QLVOprob q = lp();
    CHECK_MSG(c.read(q, "/tmp/qlvo_sol_test", c.rflags) == 0, std::string(c.what) + ": " + lastError(q));
    double x[2] = {0, 0};
    int status = 0;
    QLVOgetsolution(q, &status, x, 0, 1);
    CHECK_MSG(status != 0, std::string(c.what));
    CHECK_NEAR(x[0], 1.6);
    CHECK_NEAR(x[1], 1.2);
    QLVOdestroyprob(q);
  }
  // A binary solution of another shape is refused.
  QLVOprob small = fresh();
  double z = 0, one = 1;
  QLVOaddcols(small, 1, 0, &one, nullptr, nullptr, nullptr, &z, &one);
  CHECK(QLVOreadbinsol(small, "/tmp/qlvo_sol_test", "x") == kQlvoErrFile);
  CHECK(lastError(small).find("2 columns") != std::string::npos);
  // A malformed slx file names its line.
  spit("/tmp/qlvo_sol_bad.slx", "NAME lp\n C C0 1\n C nosuch 2\nENDATA\n");
  CHECK(QLVOreadslxsol(p, "/tmp/qlvo_sol_bad", "l") == kQlvoErrFile);
  CHECK_MSG(lastError(p).find("line 3") != std::string::npos, lastError(p));
  // The listing: a header, two column lines, two row lines; the dual of row 0 is 0.4.
  CHECK(QLVOwritesol(p, "/tmp/qlvo_sol_test", "nad") == 0);
  std::string csv = slurp("/tmp/qlvo_sol_test.csv");
  CHECK_MSG(csv.rfind("kind,name,activity,dual_or_redcost\n", 0) == 0, csv);
  CHECK_MSG(csv.find("\nR,R0,4,0.4\n") != std::string::npos, csv);
  CHECK(QLVOwriteprtsol(p, "/tmp/qlvo_sol_test", "") == 0);
  CHECK(slurp("/tmp/qlvo_sol_test.prt").find("Objective value: 2.8") != std::string::npos);
  // Ranges by hand: the vertex stays optimal while c_x / c_y lies between 1/2 and 3 (the slopes of the
  // two rows), and while x + 2y >= b keeps x, y >= 0 at the crossing: 2 <= b <= 12.
  CHECK(QLVOwriteprtsol(p, "/tmp/qlvo_sol_test", "s") == 0);
  std::string prt = slurp("/tmp/qlvo_sol_test.prt");
  CHECK_MSG(prt.find(" 0.5             3\n") != std::string::npos, prt);
  CHECK_MSG(prt.find("             2            12\n") != std::string::npos, prt);
  CHECK(QLVOwritesol(p, "/tmp/qlvo_sol_test", "k") == kQlvoErrInvalidArgument);
  QLVOdestroyprob(small);
  QLVOdestroyprob(p);
}

}  // namespace

int main() {
  QLVOinit(nullptr);
  testSaveRestore();
  testSolutionFiles();
  QLVOfree();
  return report();
}
