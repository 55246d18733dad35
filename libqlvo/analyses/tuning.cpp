// The tuner: the problem (or a set of problem files) solved once per candidate setting of its method,
// the fastest candidate that reaches optimality left applied. Method files hold one candidate per line
// as "name=value" pairs of controls ("default" for the problem's own settings).
#include "analyses/analyses.h"
#include "files/files.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace qlvo;

namespace {

using Candidate = std::vector<std::pair<std::string, std::string>>;

std::vector<Candidate> builtInMethod(bool mip) {
  if (mip)
    return {{},
            {{"presolve", "0"}},
            {{"randomseed", "1"}},
            {{"randomseed", "2"}},
            {{"presolve", "0"}, {"randomseed", "1"}}};
  return {{},
          {{"presolve", "0"}},
          {{"defaultalg", "2"}},
          {{"defaultalg", "3"}},
          {{"defaultalg", "4"}},
          {{"presolve", "0"}, {"defaultalg", "3"}}};
}

bool isMip(const QLVOprob_s* p) {
  if (!p->sets.empty()) return true;
  for (char t : p->ctype)
    if (t != 'C') return true;
  for (int c : p->indComp)
    if (c) return true;
  return false;
}

// Sets one control of p by name; raises on unknown names and bad values.
void applySetting(QLVOprob_s* p, const std::string& name, const std::string& value) {
  int k = caIndexByName(name.c_str());
  if (k < 0 || !caTable()[k].control) raise(kQlvoErrInvalidArgument, "tuner method: '%s' is no control", name.c_str());
  const CaEntry& e = caTable()[k];
  CtlValue& v = p->ctl[controlSlot(e.id)];
  char* end = nullptr;
  if (e.type == kCaDbl) {
    errno = 0;
    double d = std::strtod(value.c_str(), &end);
    if (errno == ERANGE && std::isinf(d))  // a number past the greatest double, not the text "inf"
      raise(kQlvoErrInvalidArgument, "tuner method: number '%s' of %s is not finite", value.c_str(), name.c_str());
    if (!end || *end || std::isnan(d) || d < e.dlo || d > e.dhi)
      raise(kQlvoErrInvalidArgument, "tuner method: '%s' is no valid value of %s", value.c_str(), name.c_str());
    v.d = d;
  } else if (e.type == kCaStr) {
    v.s = value;
  } else {
    long long i = std::strtoll(value.c_str(), &end, 10);
    if (!end || *end || i < e.ilo || i > e.ihi)
      raise(kQlvoErrInvalidArgument, "tuner method: '%s' is no valid value of %s", value.c_str(), name.c_str());
    v.i = i;
  }
}

std::vector<Candidate> methodOf(QLVOprob_s* p, bool mip) {
  Analysis& a = analysisOf(p);
  return a.tunerMethodRead ? a.tunerMethod : builtInMethod(mip);
}

std::string lineOf(const Candidate& c) {
  if (c.empty()) return "default";
  std::string s;
  for (auto& [n, v] : c) s += (s.empty() ? "" : " ") + n + "=" + v;
  return s;
}

// One problem to tune over: the problem itself or one read from a file.
struct Case {
  QLVOprob_s* q;
  int mode;  // solveImpl mode
};

// Runs every candidate on every case; returns the best candidate's index, or -1.
int tuneCases(QLVOprob_s* p, std::vector<Case>& cases, const std::vector<Candidate>& method, const std::string& flags) {
  double limit = ctlDbl(p, QLVO_TIMELIMIT);
  int best = -1;
  double bestTime = INFINITY;
  for (size_t c = 0; c < method.size(); ++c) {
    double total = 0;
    bool solved = true;
    for (auto& cs : cases) {
      QLVOprob_s* q = cs.q;
      std::vector<CtlValue> saved = q->ctl;
      try {
        for (auto& [n, v] : method[c]) applySetting(q, n, v);
        if (limit >= kInf && best >= 0) q->ctl[controlSlot(QLVO_TIMELIMIT)].d = 2 * bestTime + 1;
      } catch (...) {
        q->ctl = saved;
        throw;
      }
      if (solveStopWanted(p)) {  // interrupted between two solves
        q->ctl = std::move(saved);
        return best;
      }
      q->solveCache.reset();
      bool self = q == p;
      if (self) p->inuse.store(0);  // the tuner's own solves of the problem
      int rc = solveImpl(q, "QLVOtune", flags.c_str(), cs.mode, nullptr, nullptr);
      if (self) p->inuse.store(1);
      q->ctl = std::move(saved);
      if (rc) {
        std::lock_guard<std::mutex> lk(q->errMtx);
        raise(rc, "%s", q->errText.c_str());
      }
      const Results& r = q->res;
      int stop = r.stop;
      if (stop != kQlvoStopNone && stop != kQlvoStopTimeLimit && stop != kQlvoStopIterLimit &&
          stop != kQlvoStopNodeLimit)
        return best;  // interrupted: the best so far
      solved &= r.solstatus == kQlvoSolOptimal || r.solstatus == kQlvoSolInfeasible || r.solstatus == kQlvoSolUnbounded;
      solved &= r.solvestatus == kQlvoSolveCompleted;
      total += r.time;
      if (!solved) break;
    }
    emit(p, 0, kQlvoMsgInfo,
         fmt("tuner: candidate %zu (%s): %s", c, lineOf(method[c]).c_str(),
             solved ? fmt("%.3f s", total).c_str() : "not solved"));
    if (solved && total < bestTime) best = static_cast<int>(c), bestTime = total;
  }
  return best;
}

void finish(QLVOprob_s* p, const std::vector<Candidate>& method, int best) {
  if (best < 0) {
    emit(p, 0, kQlvoMsgInfo, "tuner: no candidate solved the problem; settings unchanged");
    return;
  }
  for (auto& [n, v] : method[best]) applySetting(p, n, v);
  emit(p, 0, kQlvoMsgInfo, fmt("tuner: best candidate %d (%s) applied", best, lineOf(method[best]).c_str()));
}

int tuneImpl(QLVOprob_s* p, const char* flags) {
  std::vector<Case> cases{{p, 0}};
  std::vector<Candidate> method = methodOf(p, isMip(p));
  finish(p, method, tuneCases(p, cases, method, flags ? flags : ""));
  return 0;
}

int tuneSetImpl(QLVOprob_s* p, const char* setfile, int ifmip, int sense) {
  needPtr(setfile, "setfile");
  if (ifmip < -1 || ifmip > 1) raise(kQlvoErrInvalidArgument, "ifmip %d is not -1, 0 or 1", ifmip);
  if (sense < -1 || sense > 1) raise(kQlvoErrInvalidArgument, "sense %d is not -1, 0 or 1", sense);
  std::string text;
  fio::readFile(setfile, false, text);
  std::istringstream in(text);
  std::vector<std::string> files;
  for (std::string line; std::getline(in, line);) {
    size_t a = line.find_first_not_of(" \t\r"), b = line.find_last_not_of(" \t\r");
    if (a == std::string::npos || line[a] == '#') continue;
    files.push_back(line.substr(a, b - a + 1));
  }
  if (files.empty()) raise(kQlvoErrFile, "%s: lists no problem file", setfile);
  std::vector<std::unique_ptr<Scratch>> probs;
  std::vector<Case> cases;
  bool anyMip = false;
  for (auto& f : files) {
    probs.push_back(std::make_unique<Scratch>(p));
    QLVOprob_s* q = probs.back()->q;
    if (QLVOreadprob(q, f.c_str(), "") != 0) {
      std::lock_guard<std::mutex> lk(q->errMtx);
      raise(kQlvoErrFile, "%s", q->errText.c_str());
    }
    if (sense) q->sense = sense;
    bool mip = ifmip == 1 || (ifmip == -1 && isMip(q));
    anyMip |= mip;
    cases.push_back(Case{q, ifmip == 0 ? 1 : ifmip == 1 ? 2 : 0});
  }
  std::vector<Candidate> method = methodOf(p, anyMip);
  finish(p, method, tuneCases(p, cases, method, ""));
  return 0;
}

void writeMethodImpl(QLVOprob_s* p, const char* file) {
  needPtr(file, "methodfile");
  std::vector<Candidate> method = methodOf(p, isMip(p));
  std::string text = "# quelvo tuner method: one candidate per line, name=value pairs of controls\n";
  for (auto& c : method) text += lineOf(c) + "\n";
  std::string f = file;
  if (f == "stdout" || f == "STDOUT") {
    std::istringstream ss(text);
    for (std::string line; std::getline(ss, line);) emit(p, 0, kQlvoMsgInfo, line);
    return;
  }
  std::ofstream out(f);
  if (!out || !(out << text) || (out.close(), !out)) raise(kQlvoErrFile, "%s: cannot be written", file);
}

void readMethodImpl(QLVOprob_s* p, const char* file) {
  needPtr(file, "methodfile");
  std::string text;
  fio::readFile(file, false, text);
  std::istringstream in(text);
  std::vector<Candidate> method;
  int no = 0;
  for (std::string line; std::getline(in, line);) {
    ++no;
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream ss(line);
    std::string tok;
    Candidate c;
    bool any = false;
    while (ss >> tok) {
      any = true;
      if (tok == "default") continue;
      size_t eq = tok.find('=');
      if (eq == std::string::npos || eq == 0 || eq + 1 == tok.size())
        raise(kQlvoErrFile, "%s, line %d: '%s' is not name=value", file, no, tok.c_str());
      std::string name = tok.substr(0, eq);
      for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      c.emplace_back(name, tok.substr(eq + 1));
    }
    if (!any) continue;
    // check the settings on a copy of the controls
    std::vector<CtlValue> saved = p->ctl;
    try {
      for (auto& [n, v] : c) applySetting(p, n, v);
    } catch (const Error& e) {
      p->ctl = saved;
      raise(kQlvoErrFile, "%s, line %d: %s", file, no, e.text.c_str());
    }
    p->ctl = saved;
    method.push_back(std::move(c));
  }
  if (method.empty()) raise(kQlvoErrFile, "%s: holds no candidate", file);
  Analysis& a = analysisOf(p);
  a.tunerMethod = std::move(method);
  a.tunerMethodRead = true;
}

}  // namespace

extern "C" QLVO_API int QLVOtune(QLVOprob prob, const char* flags) {
  return longCall(prob, "QLVOtune", [&] { return tuneImpl(prob, flags); });
}
extern "C" QLVO_API int QLVOtuneprobsetfile(QLVOprob prob, const char* setfile, int ifmip, int sense) {
  return longCall(prob, "QLVOtuneprobsetfile", [&] { return tuneSetImpl(prob, setfile, ifmip, sense); });
}
extern "C" QLVO_API int QLVOtunerwritemethod(QLVOprob prob, const char* methodfile) {
  return guard(prob, "QLVOtunerwritemethod", kRead, [&] {
    writeMethodImpl(prob, methodfile);
    return 0;
  });
}
extern "C" QLVO_API int QLVOtunerreadmethod(QLVOprob prob, const char* methodfile) {
  return guard(prob, "QLVOtunerreadmethod", kMeta, [&] {
    readMethodImpl(prob, methodfile);
    return 0;
  });
}
