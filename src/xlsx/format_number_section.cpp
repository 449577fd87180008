#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "xlsx/format_section.h"

namespace gridmill::xlsx::format {

namespace {

// A non-negative value as at most 15 significant digits: value = 0.d[0]d[1]... × 10^exp.
// n == 0 means zero.
struct Decimal {
  char d[20];
  int n = 0;
  int exp = 0;

  char at(int i) const { return i >= 0 && i < n ? d[i] : '0'; }

  // Rounds half away from zero so that `keep` digits remain.
  void roundTo(int keep) {
    if (keep >= n) return;
    if (keep < 0) {
      n = 0;
      return;
    }
    const bool up = d[keep] >= '5';
    n = keep;
    if (up) {
      int i = n - 1;
      while (i >= 0 && d[i] == '9') --i;
      if (i < 0) {
        d[0] = '1';
        n = 1;
        ++exp;
      } else {
        ++d[i];
        n = i + 1;
      }
    }
    while (n > 0 && d[n - 1] == '0') --n;
  }
};

// The 15 significant digits a spreadsheet program keeps of a value, so that 0.995 rounds to 1.00.
Decimal decompose(double a) {
  Decimal r;
  if (a == 0 || !std::isfinite(a)) return r;
  char buf[40];
  // The shortest digits are the faster conversion; only values that need more than 15 digits
  // to read back (and subnormal ones, which have fewer) are converted again, rounded to 15.
  auto res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific);
  const char* mark =
      static_cast<const char*>(std::memchr(buf, 'e', static_cast<size_t>(res.ptr - buf)));
  if ((mark != nullptr && mark - buf > 16) ||
      a < std::numeric_limits<double>::min()) {  // d.ddd...: more than 15 digits
    res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, 14);
  }
  const char* p = buf;
  r.d[r.n++] = *p++;
  if (p < res.ptr && *p == '.') ++p;
  while (p < res.ptr && *p != 'e') r.d[r.n++] = *p++;
  int e = 0;
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), res.ptr, e);
  r.exp = e + 1;
  while (r.n > 0 && r.d[r.n - 1] == '0') --r.n;
  return r;
}

// ---------------------------------------------------------------------------------------------
// Rendering

// A run of digits for one zone: right-aligned zones (integer, exponent, numerator) fill from the
// right, with extra digits at the leftmost placeholder; left-aligned ones (fraction,
// denominator) fill from the left. shown is how many leading digits of a left-aligned zone are
// significant; the rest are padded by placeholder type.
struct ZoneDigits {
  const char* p = nullptr;
  int n = 0;
  int shown = 0;
};

void pad(std::string& out, char placeholder) {
  if (placeholder == '0') {
    out.push_back('0');
  } else if (placeholder == '?') {
    out.push_back(' ');
  }
}

class NumberRenderer {
 public:
  NumberRenderer(const Section& s, std::string& out) : s_(s), out_(out) {}

  ZoneDigits zones[5];
  bool blankFraction = false;  // a fraction of 0 with an integer part: the fraction is blanks
  const char* expSign = "";

  void run() {
    for (const Token& t : s_.tokens) {
      switch (t.kind) {
        case Tok::Literal:
          out_.append(s_.lits, t.off, t.len);
          break;
        case Tok::Digit:
          digit(t);
          break;
        case Tok::Point:
          out_.push_back('.');
          break;
        case Tok::Percent:
          out_.push_back('%');
          break;
        case Tok::Slash:
          out_.push_back(blankFraction ? ' ' : '/');
          break;
        case Tok::Exponent:
          out_.push_back('E');
          out_.append(expSign);
          if (s_.places[Exponent] == 0)
            out_.append(zones[Exponent].p, static_cast<size_t>(zones[Exponent].n));
          break;
        default:
          break;
      }
    }
  }

 private:
  void digit(const Token& t) {
    const ZoneDigits& z = zones[t.zone];
    const int slot = t.count;
    if (t.zone == Fraction || t.zone == Denominator) {
      if (blankFraction && t.zone == Denominator) {
        out_.push_back(' ');
      } else if (slot < z.n && slot < z.shown) {
        out_.push_back(z.p[slot]);
      } else {
        pad(out_, t.ch);
      }
      return;
    }
    if (blankFraction && t.zone == Numerator) {
      out_.push_back(' ');
      return;
    }
    const int places = s_.places[t.zone];
    const bool group = s_.grouping && t.zone == Integer;
    if (slot == places - 1) {
      for (int pos = z.n - 1; pos >= places; --pos) {
        out_.push_back(z.p[z.n - 1 - pos]);
        if (group && pos % 3 == 0) out_.push_back(',');
      }
    }
    if (slot < z.n) {
      out_.push_back(z.p[z.n - 1 - slot]);
      if (group && slot > 0 && slot % 3 == 0) out_.push_back(',');
    } else {
      pad(out_, t.ch);
      if (group && slot > 0 && slot % 3 == 0) {
        if (t.ch == '0') {
          out_.push_back(',');
        } else if (t.ch == '?') {
          out_.push_back(' ');
        }
      }
    }
  }

  const Section& s_;
  std::string& out_;
};

// The closest fraction num/den to x (0 <= x < 1 for mixed numbers) with den <= maxDen.
void bestFraction(double x, int64_t maxDen, int64_t& num, int64_t& den) {
  int64_t p0 = 0, q0 = 1, p1 = 1, q1 = 0;
  double r = x;
  for (int iter = 0; iter < 64; ++iter) {
    const double af = std::floor(r);
    if (af > 1e12) break;
    const auto a = static_cast<int64_t>(af);
    const int64_t q2 = q0 + a * q1;
    if (q2 > maxDen) break;
    const int64_t p2 = p0 + a * p1;
    p0 = p1, q0 = q1, p1 = p2, q1 = q2;
    const double frac = r - af;
    if (frac < 1e-12) break;
    r = 1 / frac;
  }
  if (q1 == 0) {  // x beyond every bound: cannot happen for x < 1, kept for safety
    num = static_cast<int64_t>(std::llround(x)), den = 1;
    return;
  }
  // The best semiconvergent below the bound, against the last convergent.
  const int64_t k = (maxDen - q0) / q1;
  const int64_t pa = p0 + k * p1, qa = q0 + k * q1;
  const double ea = std::fabs(x - static_cast<double>(pa) / static_cast<double>(qa));
  const double eb = std::fabs(x - static_cast<double>(p1) / static_cast<double>(q1));
  if (qa > 0 && ea < eb) {
    num = pa, den = qa;
  } else {
    num = p1, den = q1;
  }
}

}  // namespace

int uintDigits(char* buf, uint64_t v) {
  const auto r = std::to_chars(buf, buf + 24, v);
  return static_cast<int>(r.ptr - buf);
}

bool renderNumberSection(const Section& s, double a, std::string& out) {
  for (const uint16_t p : s.places) {
    if (p > 300) return false;  // more placeholders than any value has digits
  }
  NumberRenderer r(s, out);
  char intBuf[400];
  char fracBuf[400];
  char expBuf[24];
  char numBuf[24];
  char denBuf[24];

  Decimal dec = decompose(a);
  if (dec.n > 0) dec.exp += s.scale;

  if (s.fraction) {
    // Mixed (# ?/?) or improper (?/?) fraction of the scaled value.
    double v = a;
    if (s.scale != 0) v = a * std::pow(10.0, s.scale);
    if (!(v <= 9e15)) return false;  // beyond what a fraction can show, or scaled past infinity
    const bool mixed = s.places[Integer] > 0;
    double whole = mixed ? std::floor(v) : 0;
    double rest = v - whole;
    int64_t num = 0, den = 1;
    if (s.fixedDenominator > 0) {
      den = s.fixedDenominator;
      const double scaled = std::round(rest * static_cast<double>(den));
      if (scaled > 9e15) return false;
      num = static_cast<int64_t>(scaled);
    } else {
      int64_t maxDen = 1;
      for (int k = 0; k < s.places[Denominator] && k < 7; ++k) maxDen *= 10;
      maxDen = maxDen > 1 ? maxDen - 1 : 1;
      if (mixed) {
        bestFraction(rest, maxDen, num, den);
      } else {
        if (v > 9e15) return false;
        const double w = std::floor(v);
        bestFraction(v - w, maxDen, num, den);
        num += static_cast<int64_t>(w) * den;
      }
    }
    if (mixed && num >= den) {
      whole += static_cast<double>(num / den);
      num %= den;
    }
    if (whole > 9e15) return false;
    const auto w = static_cast<uint64_t>(whole);
    if (mixed && num == 0) {
      r.blankFraction = true;
      r.zones[Integer] = {intBuf, uintDigits(intBuf, w), 0};
      if (w == 0) {
        // Zero shows as 0 even when the integer placeholder is #.
        r.zones[Integer] = {intBuf, 1, 0};
        intBuf[0] = '0';
      }
    } else {
      r.zones[Integer] = {intBuf, w == 0 ? 0 : uintDigits(intBuf, w), 0};
      const int nn = uintDigits(numBuf, static_cast<uint64_t>(num));
      r.zones[Numerator] = {numBuf, nn, nn};
      const int dn = uintDigits(denBuf, static_cast<uint64_t>(den));
      r.zones[Denominator] = {denBuf, dn, dn};
    }
    r.run();
    return true;
  }

  if (s.scientific) {
    const int intPlaces = s.places[Integer] > 0 ? s.places[Integer] : 1;
    const int fracPlaces = s.places[Fraction];
    int exponent = 0;
    int intDigits = 1;
    if (dec.n > 0) {
      for (int pass = 0; pass < 2; ++pass) {
        const int e = dec.exp - 1;  // decimal exponent of the leading digit
        if (s.engineering) {
          // ##0.0E+0: the exponent is a multiple of the integer placeholders.
          const int m = ((e % intPlaces) + intPlaces) % intPlaces;
          exponent = e - m;
          intDigits = m + 1;
        } else {
          // One integer digit; further 0 placeholders pad it (00.0E+0 shows 01.2E+4).
          exponent = e;
          intDigits = 1;
        }
        const int before = dec.exp;
        dec.roundTo(intDigits + fracPlaces);
        if (dec.exp == before || dec.n == 0) break;
      }
    }
    int ni = 0;
    if (dec.n > 0) {
      for (int i = 0; i < intDigits; ++i) intBuf[ni++] = dec.at(i);
    }
    r.zones[Integer] = {intBuf, ni, 0};
    int nf = 0;
    int lastSig = 0;
    for (int i = 0; i < fracPlaces; ++i) {
      fracBuf[nf++] = dec.n > 0 ? dec.at(intDigits + i) : '0';
      if (fracBuf[nf - 1] != '0') lastSig = nf;
    }
    r.zones[Fraction] = {fracBuf, nf, lastSig};
    const bool negExp = exponent < 0;
    for (const Token& t : s.tokens) {
      if (t.kind == Tok::Exponent) {
        r.expSign = negExp ? "-" : (t.ch == '+' ? "+" : "");
        break;
      }
    }
    const int ne = uintDigits(expBuf, static_cast<uint64_t>(negExp ? -exponent : exponent));
    r.zones[Exponent] = {expBuf, ne, 0};
    r.run();
    return true;
  }

  // Fixed notation.
  const int fracPlaces = s.places[Fraction];
  if (dec.n > 0) dec.roundTo(dec.exp + fracPlaces);
  const int intLen = dec.n > 0 && dec.exp > 0 ? dec.exp : 0;
  if (intLen > 350 || fracPlaces > 350) return false;
  for (int i = 0; i < intLen; ++i) intBuf[i] = dec.at(i);
  r.zones[Integer] = {intBuf, intLen, 0};
  int lastSig = 0;
  for (int i = 0; i < fracPlaces; ++i) {
    fracBuf[i] = dec.n > 0 ? dec.at(dec.exp + i) : '0';
    if (fracBuf[i] != '0') lastSig = i + 1;
  }
  r.zones[Fraction] = {fracBuf, fracPlaces, lastSig};
  r.run();
  return true;
}

}  // namespace gridmill::xlsx::format
