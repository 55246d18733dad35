// The piecewise-linear and general constraints of problem files, one entry a line in both formats:
// the PWLCONS and GENCONS sections of MPS, the Pwlcons and Gencons sections of LP (see files/files.h).
// Numbers are written as the shortest text that reads back to the same double, so that a file read
// back holds the very constraints that were written.
#include "files/files.h"

#include <cmath>

namespace qlvo::fio {

namespace {

const char* const kGenTypes[] = {"max", "min", "and", "or", "abs"};

std::string_view quoteOf(std::string_view s) { return s.size() > 64 ? s.substr(0, 64) : s; }

int column(Builder& b, std::string_view name, bool newColumns, const char* section) {
  int j = newColumns ? b.colOrNew(name) : b.findCol(name);
  if (j < 0)
    b.src.fail("unknown column '%.*s' in the %s section", static_cast<int>(quoteOf(name).size()), quoteOf(name).data(),
               section);
  return j;
}

double number(Builder& b, std::string_view f, const char* what, const char* section) {
  double v;
  if (!parseNumber(f, v) || std::fabs(v) >= kInf)
    b.src.fail("bad %s '%.*s' in the %s section (a finite number)", what, static_cast<int>(quoteOf(f).size()),
               quoteOf(f).data(), section);
  return v;
}

}  // namespace

void readPwlEntry(Builder& b, const std::vector<std::string_view>& f, bool newColumns) {
  const char* sec = "piecewise-linear";
  if (f.size() < 5 || f.size() % 2 == 0)
    b.src.fail("a piecewise-linear entry reads \"name resultant column x1 y1 ... xn yn\" (at least one point)");
  PwlCon c;
  c.res = column(b, f[1], newColumns, sec);
  c.col = column(b, f[2], newColumns, sec);
  for (size_t q = 3; q < f.size(); q += 2) {
    c.x.push_back(number(b, f[q], "x value", sec));
    c.y.push_back(number(b, f[q + 1], "y value", sec));
    size_t n = c.x.size();
    if (n > 1 && c.x[n - 1] < c.x[n - 2]) b.src.fail("the x values of a piecewise-linear entry decrease");
    if (n > 2 && c.x[n - 1] == c.x[n - 3]) b.src.fail("a piecewise-linear entry has three points at one x value");
  }
  b.addPwl(f[0], std::move(c));
}

void readGenEntry(Builder& b, const std::vector<std::string_view>& f, bool newColumns) {
  const char* sec = "general constraint";
  if (f.size() < 4) b.src.fail("a general constraint entry reads \"name type resultant n column1 ... columnn value ...\"");
  GenCon g;
  g.type = -1;
  for (int t = 0; t < 5; ++t)
    if (ieq(f[1], kGenTypes[t])) g.type = t;
  if (g.type < 0)
    b.src.fail("unknown general constraint type '%.*s' (max, min, and, or or abs)",
               static_cast<int>(quoteOf(f[1]).size()), quoteOf(f[1]).data());
  g.res = column(b, f[2], newColumns, sec);
  double n = number(b, f[3], "column count", sec);
  if (n < 0 || n != std::floor(n) || n > static_cast<double>(f.size() - 4))
    b.src.fail("bad column count '%.*s' in a general constraint entry", static_cast<int>(quoteOf(f[3]).size()),
               quoteOf(f[3]).data());
  size_t nc = static_cast<size_t>(n);
  for (size_t q = 4; q < 4 + nc; ++q) g.cols.push_back(column(b, f[q], newColumns, sec));
  for (size_t q = 4 + nc; q < f.size(); ++q) g.vals.push_back(number(b, f[q], "value", sec));
  if (g.type == 4 && (g.cols.size() != 1 || !g.vals.empty()))
    b.src.fail("a general constraint of type abs takes exactly one column and no value");
  if (g.cols.empty() && g.vals.empty()) b.src.fail("a general constraint entry has no column and no value");
  b.addGen(f[0], std::move(g));
}

void writePwlEntries(const View& v, std::string& out, const std::function<void(int)>& mention) {
  for (size_t k = 0; k < v.p.input.pwl.size(); ++k) {
    const PwlCon& c = v.p.input.pwl[k];
    mention(c.res);
    mention(c.col);
    out += ' ' + v.pwlName[k] + ' ' + v.colName[c.res] + ' ' + v.colName[c.col];
    for (size_t q = 0; q < c.x.size(); ++q) {
      out += ' ';
      putNumber(out, c.x[q]);
      out += ' ';
      putNumber(out, c.y[q]);
    }
    out += '\n';
  }
}

void writeGenEntries(const View& v, std::string& out, const std::function<void(int)>& mention) {
  for (size_t k = 0; k < v.p.input.gen.size(); ++k) {
    const GenCon& g = v.p.input.gen[k];
    mention(g.res);
    out += ' ' + v.genName[k] + ' ' + kGenTypes[g.type] + ' ' + v.colName[g.res] + ' ' + std::to_string(g.cols.size());
    for (int j : g.cols) {
      mention(j);
      out += ' ' + v.colName[j];
    }
    for (double x : g.vals) {
      out += ' ';
      putNumber(out, x);
    }
    out += '\n';
  }
}

}  // namespace qlvo::fio
