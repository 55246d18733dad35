// Solution files: the slx text solution (read and written), our binary solution, the comma-separated
// listing (QLVOwritesol) and the printable report (QLVOwriteprtsol).
#include "internal.h"
#include "files/files.h"

#include <cmath>
#include <cstring>

using namespace qlvo;
using namespace qlvo::fio;

namespace {

const Results& needSolution(QLVOprob_s* p) {
  const Results& r = p->res;
  if (r.avail == kQlvoSolAvailNone || r.x.size() != static_cast<size_t>(p->ncols()))
    raise(kQlvoErrNotAvailable, "no solution is available");
  return r;
}

bool dualsOk(QLVOprob_s* p) {
  const Results& r = p->res;
  return r.dualsAvail && r.dual.size() == static_cast<size_t>(p->nrows()) &&
         r.dj.size() == static_cast<size_t>(p->ncols());
}

std::vector<double> slacksOf(QLVOprob_s* p) {
  const Results& r = needSolution(p);
  if (r.slack.size() == static_cast<size_t>(p->nrows())) return r.slack;
  std::vector<double> s(p->nrows());
  for (int i = 0; i < p->nrows(); ++i) {
    double a = 0;
    for (auto& c : rowsOf(p)[i]) a += c.val * r.x[c.idx];
    s[i] = p->rhs[i] - a;
  }
  return s;
}

// ---- slx ----------------------------------------------------------------------------------------
// "NAME <problem>", then " C <column> <value>" lines (and with flags: " S <row> <slack>",
// " D <row> <dual>", " R <column> <reduced cost>"), ended by "ENDATA". Several NAME sections may
// follow one another (several MIP starts, read with flag 'a').

void writeSlx(QLVOprob_s* p, const char* filename, const char* flags) {
  if (!flags) flags = "";
  checkFlagSet(flags, "lmpsdrvz", "QLVOwriteslxsol");
  const Results& r = needSolution(p);
  bool duals = hasFlag(flags, 'd') || hasFlag(flags, 'r');
  if (duals && !dualsOk(p))
    raise(kQlvoErrNotAvailable, "duals and reduced costs are not available (MIP or no LP solve)");
  bool gz;
  std::string path = namedPath(p, filename, flags, ".slx", gz);
  std::string out = "NAME " + p->name + "\n";
  auto line = [&](const char* tag, const std::string& item, double v) {
    out += tag;
    out += item;
    out += ' ';
    putNumber(out, v);
    out += '\n';
  };
  for (int j = 0; j < p->ncols(); ++j) line(" C ", itemToken(p, kQlvoNamesCols, j), r.x[j]);
  if (hasFlag(flags, 's')) {
    std::vector<double> s = slacksOf(p);
    for (int i = 0; i < p->nrows(); ++i) line(" S ", itemToken(p, kQlvoNamesRows, i), s[i]);
  }
  if (hasFlag(flags, 'd'))
    for (int i = 0; i < p->nrows(); ++i) line(" D ", itemToken(p, kQlvoNamesRows, i), r.dual[i]);
  if (hasFlag(flags, 'r'))
    for (int j = 0; j < p->ncols(); ++j) line(" R ", itemToken(p, kQlvoNamesCols, j), r.dj[j]);
  out += "ENDATA\n";
  writeFile(path, gz, out);
}

struct SlxSection {
  std::vector<int> cols;
  std::vector<double> vals;
};

std::vector<SlxSection> parseSlx(QLVOprob_s* p, Source& src) {
  std::vector<SlxSection> out;
  std::string_view line;
  std::vector<std::string_view> f;
  bool open = false;
  while (src.next(line)) {
    line = trim(line);
    if (line.empty() || line[0] == '*') continue;
    splitFields(line, f);
    if (f[0] == "NAME") {
      if (open) src.fail("NAME before the ENDATA of the previous solution");
      out.emplace_back();
      open = true;
      continue;
    }
    if (f[0] == "ENDATA") {
      if (!open) src.fail("ENDATA without NAME");
      open = false;
      continue;
    }
    if (!open) src.fail("expected NAME");
    if (f.size() != 3 || f[0].size() != 1 || !std::strchr("CSDR", f[0][0])) src.fail("expected: C|S|D|R item value");
    double v;
    if (!parseNumber(f[2], v) || !std::isfinite(v) || std::fabs(v) >= kInf)
      src.fail("bad value '%.*s'", (int)f[2].size(), f[2].data());
    if (f[0] == "C") {
      out.back().cols.push_back(itemIndex(p, kQlvoNamesCols, p->ncols(), f[1], src));
      out.back().vals.push_back(v);
    } else if (f[0] == "S" || f[0] == "D") {
      itemIndex(p, kQlvoNamesRows, p->nrows(), f[1], src);  // checked; slacks and duals follow from x
    } else {
      itemIndex(p, kQlvoNamesCols, p->ncols(), f[1], src);
    }
  }
  if (open) src.fail("the file ends before ENDATA");
  if (out.empty()) src.fail("no solution in the file");
  return out;
}

int readSlx(QLVOprob_s* p, const char* filename, const char* flags) {
  if (!flags) flags = "";
  checkFlagSet(flags, "lmavz", "QLVOreadslxsol");
  Source src = readNamed(p, filename, flags, ".slx");
  std::vector<SlxSection> sols = parseSlx(p, src);
  if (sols.size() > 1 && !hasFlag(flags, 'a')) src.fail("several solutions: read them with flag 'a'");
  bool asLp =
      hasFlag(flags, 'l') || (!hasFlag(flags, 'm') && !hasFlag(flags, 'a') && countMipEnts(p) == 0 && p->sets.empty());
  if (asLp) {
    std::vector<double> x(p->ncols(), 0.0);
    for (size_t k = 0; k < sols[0].cols.size(); ++k) x[sols[0].cols[k]] = sols[0].vals[k];
    int status = 0;
    return QLVOloadlpsol_witharraysizes(p, x.data(), static_cast<int64_t>(x.size()), nullptr, 0, nullptr, 0, nullptr, 0,
                                        &status);
  }
  for (auto& s : sols) {
    int rc = QLVOaddmipsol_witharraysizes(p, static_cast<int>(s.vals.size()), s.vals.data(),
                                          static_cast<int64_t>(s.vals.size()), s.cols.data(),
                                          static_cast<int64_t>(s.cols.size()), nullptr);
    if (rc) return rc;
  }
  return 0;
}

// ---- binary solution ----------------------------------------------------------------------------
// "QLVOBSOL", version, columns, rows, a presence word (1 x, 2 slacks, 4 duals, 8 reduced costs), the
// vectors present, and the CRC-32 of everything before it.

constexpr char kBinMagic[8] = {'Q', 'L', 'V', 'O', 'B', 'S', 'O', 'L'};

void writeBin(QLVOprob_s* p, const char* filename, const char* flags) {
  if (!flags) flags = "";
  checkFlagSet(flags, "mxvz", "QLVOwritebinsol");
  const Results& r = needSolution(p);
  bool gz;
  std::string path = namedPath(p, filename, flags, ".sol", gz);
  std::vector<double> s = slacksOf(p);
  int32_t head[4] = {1, p->ncols(), p->nrows(), dualsOk(p) ? 15 : 3};
  std::string out(kBinMagic, 8);
  out.append(reinterpret_cast<const char*>(head), sizeof head);
  auto put = [&](const std::vector<double>& v) {
    out.append(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(double));
  };
  put(r.x);
  put(s);
  if (head[3] & 4) put(r.dual), put(r.dj);
  uint32_t crc = crc32(out.data(), out.size());
  out.append(reinterpret_cast<const char*>(&crc), 4);
  writeFile(path, gz, out);
}

int readBin(QLVOprob_s* p, const char* filename, const char* flags) {
  if (!flags) flags = "";
  checkFlagSet(flags, "mxvz", "QLVOreadbinsol");
  bool gz;
  std::string path = namedPath(p, filename, flags, ".sol", gz), data;
  readFile(path, gz, data, std::string_view(kBinMagic, 8));
  if (data.size() < 8 || std::memcmp(data.data(), kBinMagic, 8) != 0)
    raise(kQlvoErrFile, "%s: not a binary solution file", path.c_str());
  int32_t head[4];
  if (data.size() < 8 + sizeof head + 4) raise(kQlvoErrFile, "%s: the file is truncated", path.c_str());
  std::memcpy(head, data.data() + 8, sizeof head);
  if (head[0] != 1) raise(kQlvoErrFile, "%s: unknown binary solution version %d", path.c_str(), head[0]);
  if (head[1] != p->ncols() || head[2] != p->nrows())
    raise(kQlvoErrFile, "%s: a solution of %d columns and %d rows, the problem has %d and %d", path.c_str(), head[1],
          head[2], p->ncols(), p->nrows());
  if (head[3] != 3 && head[3] != 15) raise(kQlvoErrFile, "%s: the file is corrupted", path.c_str());
  size_t n = static_cast<size_t>(head[1]), m = static_cast<size_t>(head[2]);
  size_t need = 8 + sizeof head + (n + m) * sizeof(double) * (head[3] == 15 ? 2 : 1);
  if (data.size() < need + 4) raise(kQlvoErrFile, "%s: the file is truncated", path.c_str());
  if (data.size() > need + 4) raise(kQlvoErrFile, "%s: unexpected data at the end", path.c_str());
  uint32_t crc;
  std::memcpy(&crc, data.data() + need, 4);
  if (crc != crc32(data.data(), need))
    raise(kQlvoErrFile, "%s: the file is corrupted (checksum mismatch)", path.c_str());
  size_t pos = 8 + sizeof head;
  auto take = [&](size_t k) {
    std::vector<double> v(k);
    std::memcpy(v.data(), data.data() + pos, k * sizeof(double));
    pos += k * sizeof(double);
    return v;
  };
  std::vector<double> x = take(n), s = take(m), d, dj;
  if (head[3] == 15) d = take(m), dj = take(n);
  // The values as the text form takes them: finite and within +-1e20 (a checksum shows only that the
  // file is as it was written).
  for (const std::vector<double>* v : {&x, &s, &d, &dj})
    for (size_t k = 0; k < v->size(); ++k)
      if (!std::isfinite((*v)[k]) || std::fabs((*v)[k]) >= kInf)
        raise(kQlvoErrFile, "%s: %s value %zu is not a finite number within +-1e20", path.c_str(),
              v == &x ? "column" : v == &s ? "slack" : v == &d ? "dual" : "reduced cost", k);
  bool asLp = hasFlag(flags, 'x') || (!hasFlag(flags, 'm') && countMipEnts(p) == 0 && p->sets.empty());
  int status = 0;
  if (asLp)
    return QLVOloadlpsol_witharraysizes(p, x.data(), static_cast<int64_t>(n), s.data(), static_cast<int64_t>(m),
                                        d.empty() ? nullptr : d.data(), static_cast<int64_t>(d.size()),
                                        dj.empty() ? nullptr : dj.data(), static_cast<int64_t>(dj.size()), &status);
  return QLVOaddmipsol_witharraysizes(p, static_cast<int>(n), x.data(), static_cast<int64_t>(n), nullptr, 0, nullptr);
}

// ---- comma-separated listing --------------------------------------------------------------------
// One line per column, then one per row. Fields (flags; all when none is given): s sequence number,
// n name, t type, b basis status (always empty: no basis is kept), a activity, c cost (columns) or
// right-hand side (rows), l lower bound, u upper bound, d reduced cost (columns) or dual (rows), r slack
// (rows). A first line names the fields; 'q' quotes text fields, 'x' writes numbers in hexadecimal.

void writeCsv(QLVOprob_s* p, const char* filename, const char* flags) {
  if (!flags) flags = "";
  checkFlagSet(flags, "sntbacludrpqxvz", "QLVOwritesol");
  const Results& r = needSolution(p);
  std::string fields;
  for (char c : std::string("sntbacludr"))
    if (hasFlag(flags, c)) fields += c;
  if (fields.empty()) fields = "sntbacludr";
  bool quote = hasFlag(flags, 'q'), hex = hasFlag(flags, 'x');
  bool duals = dualsOk(p);
  bool gz;
  std::string path = namedPath(p, filename, flags, ".csv", gz);
  std::vector<double> slack = slacksOf(p);
  std::string out = "kind";
  static const char* const names[] = {"sequence",    "name",  "type",  "basis",           "activity",
                                      "cost_or_rhs", "lower", "upper", "dual_or_redcost", "slack"};
  for (char c : fields) out += std::string(",") + names[std::strchr("sntbacludr", c) - "sntbacludr"];
  out += '\n';
  auto text = [&](const std::string& s) {
    out += ',';
    out += quote ? "\"" + s + "\"" : s;
  };
  auto num = [&](double v, bool present) {
    out += ',';
    if (!present) return;
    if (hex) {
      char b[64];
      std::snprintf(b, sizeof b, "%a", v);
      out += b;
    } else {
      putNumber(out, v);
    }
  };
  for (int j = 0; j < p->ncols(); ++j) {
    out += quote ? "\"C\"" : "C";
    for (char c : fields) {
      switch (c) {
        case 's': out += ',' + std::to_string(j); break;
        case 'n': text(itemToken(p, kQlvoNamesCols, j)); break;
        case 't': text(std::string(1, p->ctype[j])); break;
        case 'b': out += ','; break;
        case 'a': num(r.x[j], true); break;
        case 'c': num(p->obj[j], true); break;
        case 'l': num(p->lb[j], true); break;
        case 'u': num(p->ub[j], true); break;
        case 'd': num(duals ? r.dj[j] : 0, duals); break;
        case 'r': out += ','; break;
      }
    }
    out += '\n';
  }
  for (int i = 0; i < p->nrows(); ++i) {
    out += quote ? "\"R\"" : "R";
    double act = p->rhs[i] - slack[i];
    double lo = -kInf, up = kInf;
    char t = p->rtype[i];
    if (t == 'L' || t == 'E' || t == 'R') up = p->rhs[i];
    if (t == 'G' || t == 'E') lo = p->rhs[i];
    if (t == 'R') lo = p->rlo[i];
    for (char c : fields) {
      switch (c) {
        case 's': out += ',' + std::to_string(i); break;
        case 'n': text(itemToken(p, kQlvoNamesRows, i)); break;
        case 't': text(std::string(1, t)); break;
        case 'b': out += ','; break;
        case 'a': num(act, true); break;
        case 'c': num(p->rhs[i], true); break;
        case 'l': num(lo, true); break;
        case 'u': num(up, true); break;
        case 'd': num(duals ? r.dual[i] : 0, duals); break;
        case 'r': num(slack[i], true); break;
      }
    }
    out += '\n';
  }
  writeFile(path, gz, out);
}

// ---- printable report ---------------------------------------------------------------------------

int writePrt(QLVOprob_s* p, const char* filename, const char* flags) {
  if (!flags) flags = "";
  checkFlagSet(flags, "xvzs", "QLVOwriteprtsol");
  const Results& r = needSolution(p);
  // With 's' the ranges over which each cost and right-hand side keep the basis optimal (an LP only).
  bool sens = hasFlag(flags, 's');
  std::vector<double> olo, oup, rlo, rup;
  if (sens) {
    int n = p->ncols(), m = p->nrows();
    std::vector<int> cols(n), rows(m);
    for (int j = 0; j < n; ++j) cols[j] = j;
    for (int i = 0; i < m; ++i) rows[i] = i;
    olo.resize(n), oup.resize(n), rlo.resize(m), rup.resize(m);
    if (int rc = QLVOobjsa_witharraysizes(p, n, cols.data(), n, olo.data(), n, oup.data(), n)) return rc;
    if (int rc = QLVOrhssa_witharraysizes(p, m, rows.data(), m, rlo.data(), m, rup.data(), m)) return rc;
  }
  bool duals = dualsOk(p);
  bool gz;
  std::string path = namedPath(p, filename, flags, ".prt", gz);
  std::vector<double> slack = slacksOf(p);
  std::string out;
  char b[512];
  std::snprintf(b, sizeof b, "Problem: %s\nRows: %d  Columns: %d\nObjective value: %.10g\n\n", p->name.c_str(),
                p->nrows(), p->ncols(), r.objval);
  out += b;
  out +=
      "Columns\n  Number  Name                     Type        Value         Cost   Lower bound  Upper bound  Reduced "
      "cost";
  out += sens ? "    Cost lower    Cost upper\n" : "\n";
  auto bound = [](double v) { return std::fabs(v) >= kInf ? std::string(v > 0 ? "+inf" : "-inf") : fmt("%.6g", v); };
  for (int j = 0; j < p->ncols(); ++j) {
    std::snprintf(b, sizeof b, "  %6d  %-24.24s %-4c %12.6g %12.6g %12s %12s %13s\n", j,
                  itemToken(p, kQlvoNamesCols, j).c_str(), p->ctype[j], r.x[j], p->obj[j], bound(p->lb[j]).c_str(),
                  bound(p->ub[j]).c_str(), duals ? fmt("%.6g", r.dj[j]).c_str() : "");
    out.append(b, std::strlen(b) - 1);
    if (sens) out += fmt(" %13s %13s", bound(olo[j]).c_str(), bound(oup[j]).c_str());
    out += "\n";
  }
  out += "\nRows\n  Number  Name                     Type     Activity          RHS        Slack         Dual";
  out += sens ? "     RHS lower     RHS upper\n" : "\n";
  for (int i = 0; i < p->nrows(); ++i) {
    std::snprintf(b, sizeof b, "  %6d  %-24.24s %-4c %12.6g %12.6g %12.6g %12s\n", i,
                  itemToken(p, kQlvoNamesRows, i).c_str(), p->rtype[i], p->rhs[i] - slack[i], p->rhs[i], slack[i],
                  duals ? fmt("%.6g", r.dual[i]).c_str() : "");
    out.append(b, std::strlen(b) - 1);
    if (sens) out += fmt(" %13s %13s", bound(rlo[i]).c_str(), bound(rup[i]).c_str());
    out += "\n";
  }
  writeFile(path, gz, out);
  return 0;
}

}  // namespace

extern "C" QLVO_API int QLVOwriteslxsol(QLVOprob prob, const char* filename, const char* flags) {
  return guard(prob, "QLVOwriteslxsol", kRead, [&] {
    writeSlx(prob, filename, flags);
    return 0;
  });
}
extern "C" QLVO_API int QLVOreadslxsol(QLVOprob prob, const char* filename, const char* flags) {
  return guard(prob, "QLVOreadslxsol", kMeta, [&] { return readSlx(prob, filename, flags); });
}
extern "C" QLVO_API int QLVOwritebinsol(QLVOprob prob, const char* filename, const char* flags) {
  return guard(prob, "QLVOwritebinsol", kRead, [&] {
    writeBin(prob, filename, flags);
    return 0;
  });
}
extern "C" QLVO_API int QLVOreadbinsol(QLVOprob prob, const char* filename, const char* flags) {
  return guard(prob, "QLVOreadbinsol", kMeta, [&] { return readBin(prob, filename, flags); });
}
extern "C" QLVO_API int QLVOwritesol(QLVOprob prob, const char* filename, const char* flags) {
  return guard(prob, "QLVOwritesol", kRead, [&] {
    writeCsv(prob, filename, flags);
    return 0;
  });
}
extern "C" QLVO_API int QLVOwriteprtsol(QLVOprob prob, const char* filename, const char* flags) {
  return guard(prob, "QLVOwriteprtsol", kRead, [&] { return writePrt(prob, filename, flags); });
}
