// Self-checking tests of libqlvo's environment, lists, controls, model store and error reporting.
// Solve tests are in test_libqlvo_solve.cpp.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "check.h"

#define CHECK_EQ CHECK_EXACT
static std::string globalError() {
  char buf[1024];
  int code = 0;
  QLVO_ge_getlasterror(&code, buf, sizeof buf, nullptr);
  return buf;
}
static bool contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

static void testEnvironment() {
  QLVOprob p = nullptr;
  CHECK_EQ(QLVOcreateprob(&p), kQlvoErrNotInitialized);
  CHECK(p == nullptr);
  CHECK(contains(globalError(), "not initialised"));
  CHECK_EQ(QLVOfree(), kQlvoErrNotInitialized);

  char ver[17];
  CHECK_EQ(QLVOgetversion(ver, sizeof ver), 0);
  int ma = -1, mi = -1, bu = -1;
  CHECK_EQ(QLVOgetversionnumbers(&ma, &mi, &bu), 0);
  CHECK(std::string(ver) == std::to_string(ma) + "." + std::to_string(mi) + "." + std::to_string(bu));

  // Levels count: every success is 0 (never 32).
  CHECK_EQ(QLVOinit(nullptr), 0);
  CHECK_EQ(QLVOinit("/nonexistent"), 0);
  CHECK_EQ(QSLPinit(), 0);
  CHECK_EQ(QLVOfree(), 0);
  CHECK_EQ(QLVOcreateprob(&p), 0);  // one level still on
  CHECK_EQ(QLVOdestroyprob(p), 0);
  CHECK_EQ(QSLPfree(), 0);
  CHECK_EQ(QSLPfree(), kQlvoErrNotInitialized);
  CHECK_EQ(QLVOfree(), 0);
  CHECK_EQ(QLVOfree(), kQlvoErrNotInitialized);

  char banner[513];
  std::memset(banner, 'x', sizeof banner);
  CHECK_EQ(QLVOgetbanner(banner, sizeof banner), 0);
  CHECK(std::strlen(banner) > 0 && std::strlen(banner) <= 512);
  char small[6];
  std::memset(small, 'x', sizeof small);
  CHECK_EQ(QLVOgetbanner(small, sizeof small), 0);  // cut to the buffer, never beyond
  CHECK(std::strlen(small) == 5 && std::strncmp(small, banner, 5) == 0);
  CHECK_EQ(QLVOgetversion(small, 0), kQlvoErrInvalidArgument);

  struct ModeCase {
    int (*set)(int);
    int (*get)(int*);
    int good, bad;
  } modes[] = {
      {QLVO_ge_setdebugmode, QLVO_ge_getdebugmode, 1, 0x7fffffff},
      {QLVO_ge_setcomputeallowed, QLVO_ge_getcomputeallowed, -1, 2},
      {QLVO_ge_setarchconsistency, QLVO_ge_getarchconsistency, 1, 5},
      {QLVOsetcheckedmode, QLVOgetcheckedmode, 0, -3},
  };
  for (auto& m : modes) {
    int v = 99;
    CHECK_EQ(m.set(m.good), 0);
    CHECK_EQ(m.get(&v), 0);
    CHECK_EQ(v, m.good);
    if (m.bad != 0x7fffffff) {
      CHECK_EQ(m.set(m.bad), kQlvoErrInvalidArgument);
      CHECK_EQ(m.get(&v), 0);
      CHECK_EQ(v, m.good);
    }
  }
  QLVO_ge_setdebugmode(0);
  QLVOsetcheckedmode(1);
}

struct Captured {
  std::vector<std::pair<int, std::string>> msgs;
};
static void probMsg(QLVOprob, void* data, const char* msg, int len, int type) {
  static_cast<Captured*>(data)->msgs.emplace_back(type, std::string(msg, len));
}
static int globalMsg(QLVOobject sender, void* data, void*, const char* msg, int len, int type) {
  const char* tn = nullptr;
  if (QLVOgetobjecttypename(sender, &tn) == 0 && std::strcmp(tn, "QLVOprob") == 0)
    static_cast<Captured*>(data)->msgs.emplace_back(type, std::string(msg, len));
  return 0;
}

static void testHandlesAndErrors() {
  QLVOinit(nullptr);
  QLVOprob p = nullptr;
  CHECK_EQ(QLVOcreateprob(&p), 0);
  const char* tn = nullptr;
  CHECK_EQ(QLVOgetobjecttypename(reinterpret_cast<QLVOobject>(p), &tn), 0);
  CHECK(std::string(tn) == "QLVOprob");
  QSLPprob s = nullptr;
  CHECK_EQ(QSLPcreateprob(&s, &p), 0);
  CHECK_EQ(QLVOgetobjecttypename(reinterpret_cast<QLVOobject>(s), &tn), 0);
  CHECK(std::string(tn) == "QSLPprob");
  void* mainp = nullptr;
  CHECK_EQ(QSLPgetptrattrib(s, QSLP_MAINPROB, &mainp), 0);
  CHECK(mainp == p);

  // Bad handles: null, a random address, a destroyed problem.
  int v = 0;
  int junk[16] = {0};
  CHECK_EQ(QLVOgetintattrib(nullptr, QLVO_ROWS, &v), kQlvoErrInvalidHandle);
  CHECK_EQ(QLVOgetintattrib(reinterpret_cast<QLVOprob>(junk), QLVO_ROWS, &v), kQlvoErrInvalidHandle);
  CHECK(contains(globalError(), "QLVOgetintattrib: invalid problem handle"));
  QLVOprob q = nullptr;
  QLVOcreateprob(&q);
  QLVOdestroyprob(q);
  CHECK_EQ(QLVOsetintcontrol(q, QLVO_PRESOLVE, 0), kQlvoErrInvalidHandle);
  CHECK_EQ(QLVOdestroyprob(q), kQlvoErrInvalidHandle);
  CHECK_EQ(QSLPgetintattrib(reinterpret_cast<QSLPprob>(p), QLVO_ROWS, &v), kQlvoErrInvalidHandle);
  CHECK_EQ(QLVOgetobjecttypename(nullptr, &tn), kQlvoErrInvalidHandle);

  // Error codes and texts for bad arguments; a successful call clears the text.
  double b = 1;
  char t = 'U';
  int col = 3;
  CHECK_EQ(QLVOchgbounds(p, 1, &col, &t, &b), kQlvoErrIndexRange);
  CHECK(contains(lastError(p), "QLVOchgbounds: column index 3 out of range"));
  char code[600];
  int ec = 0;
  CHECK_EQ(QSLPgetlasterror(s, &ec, code, sizeof code), 0);
  CHECK_EQ(ec, kQlvoErrIndexRange);
  CHECK(std::string(code) == lastError(p));
  CHECK_EQ(QLVOgetintattrib(p, QLVO_ROWS, &v), 0);
  CHECK(lastError(p).empty());
  CHECK_EQ(QLVOgetintattrib(p, 424242, &v), kQlvoErrInvalidArgument);
  CHECK_EQ(QLVOgetintattrib(p, QLVO_PRESOLVE, &v), kQlvoErrInvalidArgument);  // a control, not an attribute

  // Problem name: capped and round-tripped.
  std::string longName(QLVO_MAXPROBNAMELEN, 'n');
  CHECK_EQ(QLVOsetprobname(p, longName.c_str()), 0);
  char nb[1026];
  CHECK_EQ(QLVOgetprobname(p, nb), 0);
  CHECK(longName == nb);
  CHECK_EQ(QLVOsetprobname(p, (longName + "x").c_str()), kQlvoErrInvalidArgument);
  CHECK_EQ(QLVOgetintattrib(p, QLVO_MAXPROBNAMELENGTH, &v), 0);
  CHECK_EQ(v, QLVO_MAXPROBNAMELEN + 1);
  char sa[2048];
  int len = 0;
  CHECK_EQ(QLVOgetstringattrib(p, QLVO_PROBNAME_ATTR, sa, 10, &len), 0);
  CHECK_EQ(len, QLVO_MAXPROBNAMELEN);
  CHECK_EQ((int)std::strlen(sa), 9);

  // Message callbacks: registration, exact removal.
  Captured cap;
  CHECK_EQ(QLVOaddcbmessage(p, probMsg, &cap, 1), 0);
  CHECK_EQ(QLVOremovecbmessage(p, probMsg, nullptr), kQlvoErrNotFound);
  CHECK_EQ(QLVOsetintcontrol(p, QLVO_FEASTOL, 1), kQlvoErrInvalidArgument);  // type mismatch
  CHECK_EQ(QLVOsetdblcontrol(p, QLVO_FEASTOL, 1e-5), 0);
  CHECK_EQ(QLVOdumpcontrols(p), 0);
  CHECK(cap.msgs.size() == 2 && cap.msgs[0].second == "feastol = 1.0000000000000001e-05" && cap.msgs[1].first == 0);
  CHECK_EQ(QLVOremovecbmessage(p, probMsg, &cap), 0);
  CHECK_EQ(QLVO_ge_removecbmsghandler(globalMsg, nullptr), kQlvoErrNotFound);

  CHECK_EQ(QSLPdestroyprob(s), 0);
  CHECK_EQ(QLVOdestroyprob(p), 0);
  QLVOfree();
}

static void testLists() {
  QLVOinit(nullptr);
  QLVOprob p;
  QSLPprob s;
  QLVOcreateprob(&p);
  QSLPcreateprob(&s, &p);
  const int *ids, *flags;
  const char* const* names;
  CHECK_EQ(QLVOgetcalist(p, &ids, &names, &flags), 0);
  std::set<int> seen;
  bool postsolve = false;
  int unreadable = 0;
  for (int k = 0; ids[k] != 0; ++k) {
    seen.insert(ids[k]);
    for (const char* c = names[k]; *c; ++c) CHECK(!(*c >= 'A' && *c <= 'Z'));
    if (std::strcmp(names[k], "qslp_postsolve") == 0)
      postsolve = (flags[k] & kQlvoCalistControl) && (flags[k] & kQlvoCalistInt);
    if (!(flags[k] & kQlvoCalistControl)) continue;
    // Every listed control's default is readable from a fresh problem.
    int iv;
    double dv;
    char sv[1024];
    int rc = (flags[k] & kQlvoCalistInt)      ? QLVOgetintcontrol(p, ids[k], &iv)
             : (flags[k] & kQlvoCalistDouble) ? QLVOgetdblcontrol(p, ids[k], &dv)
                                              : QLVOgetstrcontrol(p, ids[k], sv);
    unreadable += rc != 0;
  }
  CHECK(postsolve);
  CHECK_EQ(unreadable, 0);
  const int required[] = {1001,  1004,  1005,  1010,  1011,  1018,  1019,  1026, 1028, 1030,  1032,  1053,  1124,
                          1141,  1158,  1194,  1214,  1234,  1268,  1325,  1327, 1394, 1397,  1399,  1406,  1408,
                          1409,  2001,  2003,  2008,  8011,  8013,  8023,  8025, 8026, 8027,  8035,  8044,  8046,
                          8080,  8084,  8138,  8144,  8145,  8162,  8174,  8193, 8194, 8195,  8216,  8217,  8224,
                          8238,  8251,  8252,  8254,  8266,  8281,  8282,  8284, 8286, 8290,  8359,  8360,  8362,
                          8365,  8385,  8434,  8457,  8472,  8483,  8497,  8507, 8520, 11999, 12000, 12007, 12013,
                          22013, 12016, 12026, 12044, 12062, 12146, 12179, 12415};
  int missing = 0;
  for (int id : required) missing += !seen.count(id);
  CHECK_EQ(missing, 0);

  // Nonlinear list: entry 0 skipped, ends at the first empty name, every name known to QSLPcontrolcode.
  CHECK_EQ(QSLPgetcalist(s, &ids, &names, &flags), 0);
  int n = 0, bad = 0;
  for (int k = 1; names[k][0]; ++k, ++n) {
    int code = 0, f = 0;
    bad += QSLPcontrolcode(&code, names[k], &f) != 0 || code != ids[k] || !(f & kQlvoCodeTyped);
  }
  CHECK(n >= 10);
  CHECK_EQ(bad, 0);
  int code = 0, f = 0;
  CHECK_EQ(QSLPcontrolcode(&code, "QSLP_POSTSOLVE", &f), 0);
  CHECK_EQ(code, QSLP_POSTSOLVE);
  CHECK_EQ(f, kQlvoCodeControl | kQlvoCodeTyped | kQlvoCodeInt);
  CHECK_EQ(QSLPcontrolcode(&code, "qslp_objval", &f), 0);
  CHECK_EQ(f, kQlvoCodeTyped | kQlvoCodeDouble);
  CHECK_EQ(QSLPcontrolcode(&code, "nosuchthing", &f), kQlvoErrNotFound);
  CHECK_EQ(QSLPgetKTRcalist(s, &ids, &names, &flags), 0);
  CHECK(names[1][0] == 0);

  const int* types;
  CHECK_EQ(QLVOgetcalist_d(&ids, &names, &types), 0);
  int k = 0;
  bool typesOk = true;
  for (; names[k]; ++k) typesOk &= types[k] == 1 || types[k] == 2 || types[k] == 4;
  CHECK(typesOk);
  CHECK_EQ(k, (int)seen.size());

  QSLPdestroyprob(s);
  QLVOdestroyprob(p);
  QLVOfree();
}

static void testControls() {
  QLVOinit(nullptr);
  QLVOprob p, q;
  QLVOcreateprob(&p);
  QLVOcreateprob(&q);
  struct IntCase {
    int id;
    int64_t value;
    int rc;
  } ints[] = {
      {QLVO_PRESOLVE, 0, 0},
      {QLVO_PRESOLVE, 2, kQlvoErrInvalidArgument},
      {QLVO_OUTPUTLOG, 4, 0},
      {QLVO_OUTPUTLOG, -1, kQlvoErrInvalidArgument},
      {QLVO_THREADS, 4, 0},
      {QLVO_LPFLAGS, 16, kQlvoErrInvalidArgument},
      {QSLP_POSTSOLVE, 1, 0},
      {QSLP_AUTOREFORMULATE, 0, 0},
      {QLVO_OBJECTIVE_PRIORITY, 7, 0},
      {QLVO_FEASTOL, 1, kQlvoErrInvalidArgument},
      {QLVO_ROWS, 1, kQlvoErrInvalidArgument},
      {0, 1, kQlvoErrInvalidArgument},
      {424242, 1, kQlvoErrInvalidArgument},
  };
  for (auto& c : ints) {
    CHECK_EQ(QLVOsetintcontrol64(p, c.id, c.value), c.rc);
    if (c.rc == 0) {
      int64_t v = -99;
      int v32 = -99;
      CHECK_EQ(QLVOgetintcontrol64(p, c.id, &v), 0);
      CHECK_EQ(v, c.value);
      CHECK_EQ(QLVOgetintcontrol(p, c.id, &v32), 0);
      CHECK_EQ(v32, c.value);
    }
  }
  struct DblCase {
    int id;
    double value;
    int rc;
  } dbls[] = {
      {QLVO_FEASTOL, 1e-8, 0},
      {QLVO_FEASTOL, 0.0, kQlvoErrInvalidArgument},
      {QLVO_MIPRELSTOP, 0.05, 0},
      {QLVO_TIMELIMIT, 3.5, 0},
      {QLVO_TIMELIMIT, -1.0, kQlvoErrInvalidArgument},
      {QLVO_MIPRELSTOP, NAN, kQlvoErrInvalidArgument},
      {QSLP_OBJSENSE, -1.0, 0},
      {QSLP_OBJSENSE, 0.5, kQlvoErrInvalidArgument},
      {QLVO_OBJECTIVE_WEIGHT, 2.5, 0},
  };
  for (auto& c : dbls) {
    CHECK_EQ(QLVOsetdblcontrol(p, c.id, c.value), c.rc);
    if (c.rc == 0) {
      double v = -99;
      CHECK_EQ(QLVOgetdblcontrol(p, c.id, &v), 0);
      CHECK_EQ(v, c.value);
    }
  }
  // Strings: capped at 1023 bytes.
  std::string s1023(1023, 'a');
  CHECK_EQ(QLVOsetstrcontrol(p, QLVO_MPSRHSNAME, s1023.c_str()), 0);
  char buf[1024];
  CHECK_EQ(QLVOgetstrcontrol(p, QLVO_MPSRHSNAME, buf), 0);
  CHECK(s1023 == buf);
  CHECK_EQ(QLVOsetstrcontrol(p, QLVO_MPSRHSNAME, (s1023 + "a").c_str()), kQlvoErrInvalidArgument);
  char small[8];
  int len = 0;
  CHECK_EQ(QLVOgetstringcontrol(p, QLVO_MPSRHSNAME, small, sizeof small, &len), 0);
  CHECK_EQ(len, 1023);
  CHECK_EQ((int)std::strlen(small), 7);
  // 22013 is 12013.
  CHECK_EQ(QLVOsetintcontrol(p, QSLP_HOSTCOL_ALIAS, 0), kQlvoErrIndexRange);  // no column 0 yet
  QLVOaddcols(p, 2, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  CHECK_EQ(QLVOsetintcontrol(p, QSLP_HOSTCOL_ALIAS, 1), 0);
  int hv = 0;
  CHECK_EQ(QLVOgetintcontrol(p, QSLP_HOSTCOL, &hv), 0);
  CHECK_EQ(hv, 1);
  // Info by name, defaults, copies.
  int id = -1, type = -1;
  CHECK_EQ(QLVOgetcontrolinfo(p, "FEASTOL", &id, &type), 0);
  CHECK(id == QLVO_FEASTOL && type == kQlvoTypeDouble);
  CHECK_EQ(QLVOgetcontrolinfo(p, "nosuch", &id, &type), 0);
  CHECK(id == 0 && type == kQlvoTypeNotDefined);
  CHECK_EQ(QLVOgetattribinfo(p, "nodes", &id, &type), 0);
  CHECK(id == QLVO_NODES && type == kQlvoTypeInt64);
  CHECK_EQ(QLVOsetdefaultcontrol(p, 0), kQlvoErrInvalidArgument);
  CHECK_EQ(QLVOcopycontrols(q, p), 0);
  double fq = 0;
  QLVOgetdblcontrol(q, QLVO_FEASTOL, &fq);
  CHECK_EQ(fq, 1e-8);
  CHECK_EQ(QLVOsetdefaultcontrol(p, QLVO_FEASTOL), 0);
  QLVOgetdblcontrol(p, QLVO_FEASTOL, &fq);
  CHECK_EQ(fq, 1e-6);
  CHECK_EQ(QLVOsetdefaults(q), 0);
  QLVOgetdblcontrol(q, QLVO_FEASTOL, &fq);
  CHECK_EQ(fq, 1e-6);
  // Per-objective controls: other ids fall back to the problem value; bad objective index refused.
  int64_t pri = 0;
  double w = 0, ft = 0;
  CHECK_EQ(QLVOgetobjintcontrol64(p, 0, QLVO_OBJECTIVE_PRIORITY, &pri), 0);
  CHECK_EQ(pri, 7);
  CHECK_EQ(QLVOgetobjdblcontrol(p, 0, QLVO_OBJECTIVE_WEIGHT, &w), 0);
  CHECK_EQ(w, 2.5);
  CHECK_EQ(QLVOgetobjdblcontrol(p, 0, QLVO_FEASTOL, &ft), 0);
  CHECK_EQ(ft, 1e-6);
  CHECK_EQ(QLVOsetobjdblcontrol(p, 0, QLVO_FEASTOL, 1e-4), 0);
  CHECK_EQ(QLVOgetobjdblcontrol(p, 0, QLVO_FEASTOL, &ft), 0);
  CHECK_EQ(ft, 1e-4);
  CHECK_EQ(QLVOgetobjdblcontrol(p, 1, QLVO_OBJECTIVE_WEIGHT, &w), kQlvoErrIndexRange);
  CHECK_EQ(QLVOgetobjintattrib64(p, 0, QLVO_SOLVESTATUS, &pri), kQlvoErrIndexRange);
  QLVOdestroyprob(p);
  QLVOdestroyprob(q);
  QLVOfree();
}

// Builds: 3 columns, 3 rows
//   r0: x0 + 2 x1        <= 4      r1: x1 - x2 >= -1     r2: 3 x0 + x2 in [1, 5] (R: rhs 5, range 4)
static QLVOprob buildSmall() {
  QLVOprob p;
  QLVOcreateprob(&p);
  double lb[] = {0, -1, -1e20}, ub[] = {10, 1e20, 5}, obj[] = {1, 2, 3};
  CHECK_EQ(QLVOaddcols(p, 3, 0, obj, nullptr, nullptr, nullptr, lb, ub), 0);
  char rt[] = {'L', 'G', 'R'};
  double rhs[] = {4, -1, 5}, rng[] = {0, 0, 4};
  int64_t start[] = {0, 2, 4};  // no closing entry: the end is the coefficient count
  int col[] = {0, 1, 1, 2, 0, 2};
  double val[] = {1, 2, 1, -1, 3, 1};
  CHECK_EQ(QLVOaddrows64(p, 3, 6, rt, rhs, rng, start, col, val), 0);
  CHECK_EQ(QLVOaddnames(p, 2, "x\0y\0z", 0, 2), 0);
  CHECK_EQ(QLVOaddnames(p, 1, "cap\0link", 0, 1), 0);
  return p;
}

static void testModel() {
  QLVOinit(nullptr);
  QLVOprob p = buildSmall();
  int v = 0;
  QLVOgetintattrib(p, QLVO_ROWS, &v);
  CHECK_EQ(v, 3);
  QLVOgetintattrib(p, QLVO_ORIGINALCOLS, &v);
  CHECK_EQ(v, 3);
  int64_t e = 0;
  QLVOgetintattrib64(p, QLVO_ELEMS, &e);
  CHECK_EQ(e, 6);
  // Two-call row read.
  int64_t n = -1;
  CHECK_EQ(QLVOgetrows64(p, nullptr, nullptr, nullptr, 0, &n, 1, 2), 0);
  CHECK_EQ(n, 4);
  int64_t st[3];
  int ci[4];
  double cv[4];
  CHECK_EQ(QLVOgetrows64(p, st, ci, cv, 3, &n, 1, 2), kQlvoErrBufferTooSmall);
  CHECK_EQ(QLVOgetrows64(p, st, ci, cv, 4, &n, 1, 2), 0);
  CHECK(st[0] == 0 && st[1] == 2 && st[2] == 4 && ci[0] == 1 && cv[1] == -1 && ci[2] == 0 && cv[2] == 3);
  // Column read (column 2: rows 1 and 2).
  CHECK_EQ(QLVOgetcols64(p, st, ci, cv, 4, &n, 2, 2), 0);
  CHECK(n == 2 && ci[0] == 1 && cv[0] == -1 && ci[1] == 2 && cv[1] == 1);
  // _witharraysizes: a short array fails without writing past it.
  double guardv[3] = {7, 7, 7};
  CHECK_EQ(QLVOgetlb_witharraysizes(p, guardv, 2, 0, 2), kQlvoErrBufferTooSmall);
  CHECK(guardv[0] == 7 && guardv[2] == 7);
  CHECK_EQ(QLVOgetlb_witharraysizes(p, guardv, 3, 0, 2), 0);
  CHECK(guardv[0] == 0 && guardv[1] == -1 && guardv[2] == -1e20);
  double rr[3];
  char rt[3];
  QLVOgetrhsrange(p, rr, 0, 2);
  QLVOgetrowtype(p, rt, 0, 2);
  CHECK(rr[0] == 0 && rr[2] == 4 && rt[2] == 'R');
  // Empty range writes nothing; bad range fails.
  CHECK_EQ(QLVOgetub(p, nullptr, 1, 0), 0);
  CHECK_EQ(QLVOgetub(p, guardv, 2, 3), kQlvoErrIndexRange);
  // Coefficients: change, remove with zero.
  CHECK_EQ(QLVOchgcoef(p, 0, 2, 5.0), 0);
  double c = 0;
  QLVOgetcoef(p, 0, 2, &c);
  CHECK_EQ(c, 5.0);
  CHECK_EQ(QLVOchgcoef(p, 0, 2, 0.0), 0);
  QLVOgetcoef(p, 0, 2, &c);
  CHECK_EQ(c, 0.0);
  QLVOgetintattrib64(p, QLVO_ELEMS, &e);
  CHECK_EQ(e, 6);
  // Names: lookup, default names, unknown names (status 0, index -1).
  struct NameCase {
    int type;
    const char* name;
    int index;
  } names[] = {
      {2, "y", 1}, {2, "z", 2}, {1, "link", 1}, {1, "R2", 2}, {2, "C1", -1}, {2, "w", -1}, {1, "cap", 0}, {8, "EXP", 2},
  };
  for (auto& nc : names) {
    int idx = 99;
    CHECK_EQ(QLVOgetindex(p, nc.type, nc.name, &idx), 0);
    CHECK_EQ(idx, nc.index);
  }
  char nb[64];
  int need = 0;
  CHECK_EQ(QLVOgetnamesafe(p, 1, 2, nb, 2, &need), 0);
  CHECK_EQ(need, 3);
  CHECK_EQ(QLVOgetnamesafe(p, 1, 2, nb, sizeof nb, &need), 0);
  CHECK(std::string(nb) == "R2");
  char all[3 * 1025];
  CHECK_EQ(QLVOgetnames(p, 2, all, 0, 2), 0);
  CHECK(std::string(all) == "x" && std::string(all + 2) == "y" && std::string(all + 4) == "z");
  std::string tooLong(QLVO_MAXNAMELEN + 1, 'q');
  CHECK_EQ(QLVOaddnames(p, 2, tooLong.c_str(), 0, 0), kQlvoErrInvalidArgument);
  CHECK_EQ(QLVOaddnames_witharraysizes(p, 2, "a\0b", 4, 2, 0, 2), kQlvoErrBufferTooSmall);
  // Types, bounds, limits.
  int cols[] = {0, 1};
  char types[] = {'B', 'I'};
  CHECK_EQ(QLVOchgcoltype(p, 2, cols, types), 0);
  double lbv[2], ubv[2];
  QLVOgetlb(p, lbv, 0, 1);
  QLVOgetub(p, ubv, 0, 1);
  CHECK(lbv[0] == 0 && ubv[0] == 1 && lbv[1] == -1 && ubv[1] == 1e20);
  char badType = 'X';
  CHECK_EQ(QLVOchgcoltype(p, 1, cols, &badType), kQlvoErrInvalidArgument);
  QLVOgetintattrib(p, QLVO_MIPENTS, &v);
  CHECK_EQ(v, 2);
  char bt[] = {'U'};
  double bv[] = {1e25};
  int c2 = 2;
  CHECK_EQ(QLVOchgbounds(p, 1, &c2, bt, bv), 0);
  QLVOgetub(p, ubv, 2, 2);
  CHECK_EQ(ubv[0], 1e20);
  // a lower bound of +infinity (here from 'B') leaves no value: refused, the bounds as they were
  char both = 'B';
  QLVOgetlb(p, lbv, 2, 2);
  double lb2 = lbv[0];
  CHECK_EQ(QLVOchgbounds(p, 1, &c2, &both, bv), kQlvoErrInvalidArgument);
  QLVOgetlb(p, lbv, 2, 2);
  QLVOgetub(p, ubv, 2, 2);
  CHECK(lbv[0] == lb2 && ubv[0] == 1e20);
  double nanv = NAN;
  CHECK_EQ(QLVOchgbounds(p, 1, &c2, bt, &nanv), kQlvoErrInvalidArgument);
  // Objective: coefficients, constant in column -1 (negated), quadratic convention.
  int oc[] = {-1, 1};
  double ov[] = {-7, 4};
  CHECK_EQ(QLVOchgobj(p, 2, oc, ov), 0);
  double objv[3];
  QLVOgetobj(p, objv, 0, 2);
  CHECK(objv[0] == 1 && objv[1] == 4 && objv[2] == 3);
  double rhsConst = 0;
  QLVOgetobjdblcontrol(p, 0, QLVO_OBJECTIVE_RHS, &rhsConst);
  CHECK_EQ(rhsConst, 7.0);
  CHECK_EQ(QLVOchgqobj(p, 0, 0, 6.0), 0);  // 3 x0^2
  CHECK_EQ(QLVOchgqobj(p, 2, 1, 1.5), 0);
  double qv = 0;
  QLVOgetqobj(p, 1, 2, &qv);
  CHECK_EQ(qv, 1.5);
  int qn = 0;
  CHECK_EQ(QLVOgetmqobj(p, nullptr, nullptr, nullptr, 0, &qn, 0, 2), 0);
  CHECK_EQ(qn, 2);
  int qs[4], qi[2];
  double qc[2];
  CHECK_EQ(QLVOgetmqobj(p, qs, qi, qc, 2, &qn, 0, 2), 0);
  CHECK(qs[0] == 0 && qs[1] == 1 && qs[2] == 2 && qs[3] == 2 && qi[0] == 0 && qc[0] == 6 && qi[1] == 2 && qc[1] == 1.5);
  // Quadratic rows: triplets summed per pair.
  int q1[] = {0, 1, 0}, q2[] = {1, 0, 0};
  double q3[] = {1, 2, 4};
  CHECK_EQ(QLVOaddqmatrix64(p, 1, 3, q1, q2, q3), 0);
  int tn = 0, t1[2], t2[2];
  double t3[2];
  CHECK_EQ(QLVOgetqrowqmatrixtriplets(p, 1, &tn, t1, t2, t3), 0);
  CHECK(tn == 2 && t1[0] == 0 && t2[0] == 0 && t3[0] == 4 && t1[1] == 0 && t2[1] == 1 && t3[1] == 3);
  // Several rows in one call: a pair's entries summed in their order, a sum of 0 dropped;
  // a bad entry anywhere leaves every row as it was.
  int mrows[] = {0, 2, 1};
  int64_t mstart[] = {0, 4, 5, 6};
  int mc1[] = {2, 1, 1, 2, 0, 1}, mc2[] = {1, 1, 2, 1, 0, 0};
  double mval[] = {1, 5, 2, -3, 7, 1};
  CHECK_EQ(QLVOaddqmatrices64(p, 3, mrows, mstart, mc1, mc2, mval), 0);
  CHECK_EQ(QLVOgetqrowqmatrixtriplets(p, 0, &tn, t1, t2, t3), 0);
  CHECK(tn == 1 && t1[0] == 1 && t2[0] == 1 && t3[0] == 5);
  CHECK_EQ(QLVOgetqrowqmatrixtriplets(p, 2, &tn, t1, t2, t3), 0);
  CHECK(tn == 1 && t1[0] == 0 && t2[0] == 0 && t3[0] == 7);
  CHECK_EQ(QLVOgetqrowqmatrixtriplets(p, 1, &tn, t1, t2, t3), 0);
  CHECK(tn == 2 && t1[1] == 0 && t2[1] == 1 && t3[1] == 4);
  int mbad[] = {0, 9};
  CHECK(QLVOaddqmatrices64(p, 2, mrows, mstart + 1, mbad, mbad, mval) != 0);  // start[0] != 0
  int64_t mstart2[] = {0, 1, 2};
  CHECK(QLVOaddqmatrices64(p, 2, mrows, mstart2, mbad, mbad, mval) != 0);  // column 9
  CHECK_EQ(QLVOgetqrowqmatrixtriplets(p, 0, &tn, t1, t2, t3), 0);
  CHECK(tn == 1 && t3[0] == 5);
  CHECK_EQ(QLVOgetqrowqmatrixtriplets(p, 1, &tn, t1, t2, t3), 0);
  CHECK(tn == 2 && t3[1] == 4);
  // The rows as they were before the batch.
  CHECK_EQ(QLVOdelqmatrix(p, 0), 0);
  CHECK_EQ(QLVOdelqmatrix(p, 2), 0);
  double mback[] = {-1};
  CHECK_EQ(QLVOaddqmatrix64(p, 1, 1, mc2 + 5, mc1 + 5, mback), 0);
  int flagsv[3];
  CHECK_EQ(QLVOgetrowflags_witharraysizes(p, flagsv, 3, 0, 2), 0);
  CHECK(flagsv[1] == kQlvoRowQuadratic && flagsv[0] == 0);
  int64_t qcount = 0;
  QLVOgetintattrib64(p, QLVO_QCONSTRAINTS, &qcount);
  CHECK_EQ(qcount, 1);
  // Indicators.
  int ir = 2, icol = 0, icomp = -1;
  CHECK_EQ(QLVOsetindicators(p, 1, &ir, &icol, &icomp), 0);
  int gc[3], gm[3];
  CHECK_EQ(QLVOgetindicators(p, gc, gm, 0, 2), 0);
  CHECK(gc[0] == -1 && gm[0] == 0 && gc[2] == 0 && gm[2] == -1);
  icomp = 2;
  CHECK_EQ(QLVOsetindicators(p, 1, &ir, &icol, &icomp), kQlvoErrInvalidArgument);
  // Sets: ordered by reference value, equal references refused.
  char stp[] = {'1', '2'};
  int sst[] = {0, 2};
  int sc[] = {2, 0, 0, 1, 2};
  double sr[] = {2, 1, 1, 2, 3};
  CHECK_EQ(QLVOaddsets(p, 2, 5, stp, sst, sc, sr), 0);
  double dup[] = {1, 1};
  CHECK_EQ(QLVOaddsets(p, 1, 2, stp, sst, sc, dup), kQlvoErrInvalidArgument);
  int ne = 0, ns = 0;
  CHECK_EQ(QLVOgetmipentities64(p, &ne, &ns, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  CHECK(ne == 2 && ns == 2);
  char ect[2], est[2];
  int eci[2], escol[5];
  double elim[2], eref[5];
  int64_t estart[3];
  CHECK_EQ(QLVOgetmipentities64(p, &ne, &ns, ect, eci, elim, est, estart, escol, eref), 0);
  CHECK(escol[0] == 0 && escol[1] == 2 && estart[1] == 2 && estart[2] == 5 && est[1] == '2');
  CHECK_EQ(QLVOaddnames(p, 3, "s0\0s1", 0, 1), 0);

  // Deleting column 1 renumbers rows, names, sets, quadratic entries; the indicator column is protected.
  int d0 = 0;
  CHECK_EQ(QLVOdelcols(p, 1, &d0), kQlvoErrInvalidArgument);
  CHECK(contains(lastError(p), "indicator column of row 2"));
  int d1 = 1;
  CHECK_EQ(QLVOdelcols(p, 1, &d1), 0);
  int idx = -1;
  QLVOgetindex(p, 2, "z", &idx);
  CHECK_EQ(idx, 1);
  QLVOgetindex(p, 2, "y", &idx);
  CHECK_EQ(idx, -1);
  QLVOgetqobj(p, 0, 0, &qv);
  CHECK_EQ(qv, 6.0);
  QLVOgetmqobj(p, nullptr, nullptr, nullptr, 0, &qn, 0, 1);
  CHECK_EQ(qn, 1);
  CHECK_EQ(QLVOgetrows64(p, st, ci, cv, 4, &n, 1, 1), 0);
  CHECK(n == 1 && ci[0] == 1 && cv[0] == -1);
  CHECK_EQ(QLVOgetmipentities64(p, &ne, &ns, ect, eci, elim, est, estart, escol, eref), 0);
  CHECK(estart[1] == 2 && estart[2] == 4 && escol[2] == 0 && escol[3] == 1);
  // Deleting rows 0 and 1 (duplicates ignored) moves row 2 (with its indicator and name) to 0.
  int dr[] = {1, 0, 1};
  CHECK_EQ(QLVOdelrows(p, 3, dr), 0);
  QLVOgetintattrib(p, QLVO_ROWS, &v);
  CHECK_EQ(v, 1);
  CHECK_EQ(QLVOgetindicators(p, gc, gm, 0, 0), 0);
  CHECK(gc[0] == 0 && gm[0] == -1);
  QLVOgetindex(p, 1, "link", &idx);
  CHECK_EQ(idx, -1);
  int ds = 0;
  CHECK_EQ(QLVOdelsets(p, 1, &ds), 0);
  QLVOgetindex(p, 3, "s1", &idx);
  CHECK_EQ(idx, 0);
  int badr = 5;
  CHECK_EQ(QLVOdelrows(p, 1, &badr), kQlvoErrIndexRange);
  // Objectives: adding beyond the count, deleting objective 0.
  int o1c[] = {0};
  double o1v[] = {9};
  CHECK_EQ(QLVOchgobjn(p, 2, 1, o1c, o1v), 0);
  QLVOgetintattrib(p, QLVO_OBJECTIVES, &v);
  CHECK_EQ(v, 3);
  CHECK_EQ(QLVOdelobj(p, 0), 0);
  QLVOgetintattrib(p, QLVO_OBJECTIVES, &v);
  CHECK_EQ(v, 2);
  double o1[2];
  QLVOgetobjn(p, 1, o1, 0, 1);
  CHECK(o1[0] == 9 && o1[1] == 0);
  CHECK_EQ(QLVOchgobjsense(p, 0), kQlvoErrInvalidArgument);
  // Whole-problem load of an empty problem replaces the model and names.
  CHECK_EQ(QLVOloadlp(p, "empty", 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr),
           0);
  QLVOgetintattrib(p, QLVO_COLS, &v);
  CHECK_EQ(v, 0);
  QLVOgetintattrib(p, QLVO_OBJECTIVES, &v);
  CHECK_EQ(v, 1);
  char pn[1024];
  QLVOgetprobname(p, pn);
  CHECK(std::string(pn) == "empty");
  QLVOdestroyprob(p);

  // Copy: model and names come along, controls do not.
  QLVOprob a = buildSmall(), b;
  QLVOcreateprob(&b);
  QLVOsetintcontrol(a, QLVO_PRESOLVE, 0);
  CHECK_EQ(QLVOcopyprob(b, a, ""), 0);
  QLVOgetindex(b, 2, "z", &idx);
  CHECK_EQ(idx, 2);
  int pres = -1;
  QLVOgetintcontrol(b, QLVO_PRESOLVE, &pres);
  CHECK_EQ(pres, 1);
  QLVOdestroyprob(a);
  QLVOdestroyprob(b);
  QLVOfree();
}

// Whole-problem loads: column-wise with and without column lengths, entities, sets, quadratic parts.
static void testLoads() {
  QLVOinit(nullptr);
  QLVOprob p;
  QLVOcreateprob(&p);
  // 2 rows, 3 columns: r0 = x0 + 2 x2, r1 = 3 x1 - x2
  char rt[] = {'L', 'E'};
  double rhs[] = {4, 1}, obj[] = {1, 0, -1}, lb[] = {0, 0, -2}, ub[] = {5, 1e20, 2};
  int start[] = {0, 1, 2, 4};
  int rowind[] = {0, 1, 0, 1};
  double coef[] = {1, 3, 2, -1};
  CHECK_EQ(QLVOloadlp(p, "a", 3, 2, rt, rhs, nullptr, obj, start, nullptr, rowind, coef, lb, ub), 0);
  int64_t n = 0, st[3];
  int ci[4];
  double cv[4];
  CHECK_EQ(QLVOgetrows64(p, st, ci, cv, 4, &n, 0, 1), 0);
  CHECK(n == 4 && ci[0] == 0 && ci[1] == 2 && cv[1] == 2 && ci[2] == 1 && cv[3] == -1);
  // With column lengths the start entries may leave gaps.
  int64_t s64[] = {0, 3, 5};
  int len[] = {1, 1, 2};
  int ri2[] = {0, 9, 9, 1, 9, 0, 1};
  double cf2[] = {1, 0, 0, 3, 0, 2, -1};
  int ent[] = {1, 2};
  char et[] = {'I', 'S'};
  double lim[] = {0, 1.5};
  char stype[] = {'1'};
  int64_t sst[] = {0, 2};
  int sind[] = {0, 2};
  double sref[] = {1, 2};
  int q1[] = {0, 2}, q2[] = {0, 0};
  double qv[] = {2, 1};
  CHECK_EQ(QLVOloadmiqp64(p, "b", 3, 2, rt, rhs, nullptr, obj, s64, len, ri2, cf2, lb, ub, 2, q1, q2, qv, 2, 1, et, ent,
                          lim, stype, sst, sind, sref),
           0);
  CHECK_EQ(QLVOgetrows64(p, st, ci, cv, 4, &n, 0, 1), 0);
  CHECK(n == 4 && ci[0] == 0 && ci[1] == 2 && cv[1] == 2 && ci[2] == 1 && cv[3] == -1);
  char ct[3];
  QLVOgetcoltype(p, ct, 0, 2);
  CHECK(ct[0] == 'C' && ct[1] == 'I' && ct[2] == 'S');
  int sets = 0, qe = 0;
  QLVOgetintattrib(p, QLVO_SETS, &sets);
  QLVOgetintattrib(p, QLVO_QELEMS, &qe);
  CHECK(sets == 1 && qe == 2);
  double q = 0;
  QLVOgetqobj(p, 2, 0, &q);
  CHECK_EQ(q, 1.0);
  // A failing load leaves the previous model in place.
  int badrow[] = {0, 7, 0, 1};
  CHECK_EQ(QLVOloadlp(p, "c", 3, 2, rt, rhs, nullptr, obj, start, nullptr, badrow, coef, lb, ub), kQlvoErrIndexRange);
  QLVOgetintattrib(p, QLVO_SETS, &sets);
  CHECK_EQ(sets, 1);
  char pn[1024];
  QLVOgetprobname(p, pn);
  CHECK(std::string(pn) == "b");
  // Name lists: two calls.
  QLVOaddnames(p, 2, "u\0vv", 0, 1);
  int req = 0;
  CHECK_EQ(QLVOgetnamelist(p, 2, nullptr, 0, &req, 0, 2), 0);
  CHECK_EQ(req, 2 + 3 + 3);  // "u", "vv", default "C2"
  char nl[8];
  CHECK_EQ(QLVOgetnamelist(p, 2, nl, 7, &req, 0, 2), kQlvoErrBufferTooSmall);
  CHECK_EQ(QLVOgetnamelist(p, 2, nl, 8, &req, 0, 2), 0);
  CHECK(std::string(nl + 5) == "C2");
  CHECK_EQ(QLVOgetnamelist(p, 9, nl, 8, &req, 0, 2), kQlvoErrInvalidArgument);
  // MIP starts are checked against bounds, integrality and rows.
  struct StartCase {
    double x[3];
    int status;
  } starts[] = {
      {{0, 0.5, 1}, -1},  // x1 integer
      {{0, 1, 2}, 0},     // r0: 0 + 4 <= 4, r1: 3 - 2 = 1, x2 = 2 >= threshold 1.5
      {{0, 1, 1}, -1},    // r1: 3 - 1 = 2 != 1
      {{6, 1, 2}, -1},    // x0 above its bound
  };
  for (auto& sc : starts) {
    int status = 99;
    CHECK_EQ(QLVOloadmipsol(p, sc.x, &status), 0);
    CHECK_EQ(status, sc.status);
  }
  QLVOdestroyprob(p);
  QLVOfree();
}

// Columns of one kind added in one call: type, bounds, limit and names; refused calls change nothing.
static void testTypedCols() {
  QLVOinit(nullptr);
  QLVOprob p = buildSmall();
  auto cols = [&] {
    int v = -1;
    QLVOgetintattrib(p, QLVO_ORIGINALCOLS, &v);
    return v;
  };
  int first = -1;
  CHECK_EQ(QLVOaddtypedcols(p, 2, 'B', -1, 0.5, 0, nullptr, &first), 0);
  CHECK(first == 3 && cols() == 5);
  double lb[2], ub[2];
  char ct[2];
  QLVOgetlb(p, lb, 3, 4);
  QLVOgetub(p, ub, 3, 4);
  QLVOgetcoltype(p, ct, 3, 4);
  CHECK(lb[0] == 0 && lb[1] == 0 && ub[0] == 0.5 && ub[1] == 0.5 && ct[0] == 'B' && ct[1] == 'B');
  CHECK_EQ(QLVOaddtypedcols(p, 2, 'S', 1, 1e30, 2.5, "s1\0s2", &first), 0);
  CHECK(first == 5 && cols() == 7);
  char names[16] = {};
  CHECK_EQ(QLVOgetnames(p, 2, names, 5, 6), 0);
  CHECK(std::string(names) == "s1" && std::string(names + 3) == "s2");
  QLVOgetub(p, ub, 5, 6);
  CHECK(ub[0] == 1e20 && ub[1] == 1e20);
  int nent = 0, nsets = 0;
  char et[8];
  int ec[8];
  double el[8];
  CHECK_EQ(QLVOgetmipentities64(p, &nent, &nsets, et, ec, el, nullptr, nullptr, nullptr, nullptr), 0);
  CHECK(nent == 4 && et[2] == 'S' && ec[2] == 5 && el[2] == 2.5 && el[3] == 2.5);
  CHECK_EQ(QLVOaddtypedcols(p, 0, 'C', 0, 1, 0, nullptr, &first), 0);
  first = -1;
  std::string longname(QLVO_MAXNAMELEN + 1, 'n');
  CHECK_EQ(QLVOaddtypedcols(p, 1, 'C', 0, 1, 0, longname.c_str(), &first), kQlvoErrInvalidArgument);
  CHECK_EQ(QLVOaddtypedcols(p, 1, 'X', 0, 1, 0, nullptr, &first), kQlvoErrInvalidArgument);
  CHECK_EQ(QLVOaddtypedcols(p, 1, 'C', NAN, 1, 0, nullptr, &first), kQlvoErrInvalidArgument);
  CHECK_EQ(QLVOaddtypedcols(p, 1, 'P', 0, 1, NAN, nullptr, &first), kQlvoErrInvalidArgument);
  CHECK_EQ(QLVOaddtypedcols(p, -1, 'C', 0, 1, 0, nullptr, &first), kQlvoErrInvalidArgument);
  CHECK(first == -1 && cols() == 7);
  // Unnamed columns past the last named one: naming one of them and deleting others around it.
  CHECK_EQ(QLVOaddtypedcols(p, 5, 'C', 0, 1, 0, nullptr, &first), 0);
  CHECK_EQ(QLVOaddnames(p, 2, "late", 9, 9), 0);
  int gone[] = {8, 11};
  CHECK_EQ(QLVOdelcols(p, 2, gone), 0);
  char nm[16];
  int need = 0;
  QLVOgetnamesafe(p, 2, 8, nm, sizeof nm, &need);
  CHECK(std::string(nm) == "late");
  QLVOgetnamesafe(p, 2, 9, nm, sizeof nm, &need);
  CHECK(std::string(nm) == "C9");
  int at = -1;
  QLVOgetindex(p, 2, "late", &at);
  CHECK(at == 8 && cols() == 10);
  QLVOdestroyprob(p);
  QLVOfree();
}

// Many names renamed and deleted: every column keeps its own name, lookups follow, and a refused
// batch (one name too long) leaves the names as they were.
static void testNameStore() {
  QLVOinit(nullptr);
  QLVOprob p;
  QLVOcreateprob(&p);
  const int n = 20000;
  CHECK_EQ(QLVOaddtypedcols(p, n, 'C', 0, 1, 0, nullptr, nullptr), 0);
  auto batch = [&](const char* stem) {
    std::string b;
    for (int j = 0; j < n; ++j) b += stem + std::to_string(j) + '\0';
    return b;
  };
  for (const char* stem : {"first_", "second_", "x", "third_"}) {
    std::string b = batch(stem);
    CHECK_EQ(QLVOaddnames(p, 2, b.data(), 0, n - 1), 0);
  }
  std::string bad = batch("y") + std::string(QLVO_MAXNAMELEN + 1, 'n') + '\0';
  CHECK_EQ(QLVOaddnames(p, 2, bad.data() + bad.find('\0') + 1, 0, n - 1), kQlvoErrInvalidArgument);
  std::vector<int> del;
  for (int j = 0; j < n; j += 2) del.push_back(j);
  CHECK_EQ(QLVOdelcols(p, (int)del.size(), del.data()), 0);
  bool same = true;
  for (int k = 0; k < n / 2; ++k) {
    char buf[64];
    int need = 0;
    QLVOgetnamesafe(p, 2, k, buf, sizeof buf, &need);
    same &= std::string(buf) == "third_" + std::to_string(2 * k + 1);
  }
  CHECK(same);
  int idx = -1;
  QLVOgetindex(p, 2, "third_19999", &idx);
  CHECK_EQ(idx, n / 2 - 1);
  QLVOgetindex(p, 2, "third_2", &idx);
  CHECK_EQ(idx, -1);
  CHECK_EQ(QLVOaddnames(p, 2, "", 3, 3), 0);  // an empty name: the default again
  char buf[64];
  int need = 0;
  QLVOgetnamesafe(p, 2, 3, buf, sizeof buf, &need);
  CHECK(std::string(buf) == "C3");
  QLVOdestroyprob(p);
  QLVOfree();
}

// Rows of one call in every form: sorted, empty, unsorted with a repeat and a zero, a
// repeat summing to zero; a failed call leaves the rows as they were.
static void testRowForms() {
  QLVOinit(nullptr);
  QLVOprob p = buildSmall();
  char rt[] = {'L', 'E', 'G', 'L'};
  double rhs[] = {1, 0, 2, 3};
  int64_t start[] = {0, 2, 2, 6, 8};
  int col[] = {0, 2, 2, 0, 2, 1, 1, 1};
  double val[] = {1, 2, 1, 4, 5, 0, 3, -3};
  CHECK_EQ(QLVOaddrows64(p, 4, 8, rt, rhs, nullptr, start, col, val), 0);
  int64_t st[5], n = 0;
  int ci[8];
  double cv[8];
  CHECK_EQ(QLVOgetrows64(p, st, ci, cv, 8, &n, 3, 6), 0);
  CHECK(n == 4 && st[1] == 2 && st[2] == 2 && st[3] == 4 && st[4] == 4);
  CHECK(ci[0] == 0 && cv[0] == 1 && ci[1] == 2 && cv[1] == 2 && ci[2] == 0 && cv[2] == 4 && ci[3] == 2 && cv[3] == 6);
  int col2[] = {0, 7};
  double val2[] = {1, 1};
  int64_t start2[] = {0, 1};
  CHECK_EQ(QLVOaddrows64(p, 2, 2, rt, rhs, nullptr, start2, col2, val2), kQlvoErrIndexRange);
  int v = 0;
  QLVOgetintattrib(p, QLVO_ROWS, &v);
  CHECK_EQ(v, 7);
  QLVOdestroyprob(p);
  QLVOfree();
}

int main() {
  testEnvironment();
  testLoads();
  testHandlesAndErrors();
  testLists();
  testControls();
  testModel();
  testRowForms();
  testTypedCols();
  testNameStore();
  return report();
}
