"""Model-building speed: sums, in-place sums, constraints and quadratic sums.

Prints seconds, nanoseconds per term and the ratio to a plain Python float
multiply-add loop over the same data, then the peak traced memory per stored
linear term of the large sum.  Run: python bench/expressions.py [n]
"""
import gc
import sys
import time
import tracemalloc
import warnings

import quelvo


def timed(fn):
    gc.collect()
    t0 = time.perf_counter()
    result = fn()
    return time.perf_counter() - t0, result


def main(n=1_000_000):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        x = [quelvo.var() for _ in range(n)]
        m = n // 10
        y = [quelvo.var() for _ in range(m)]
        z = [quelvo.var() for _ in range(m)]
    c = [1.0 + (i % 7) for i in range(n)]
    f = [0.5 + (i % 3) for i in range(n)]

    def plain():
        s = 0.0
        for i in range(n):
            s += c[i] * f[i]
        return s

    def plain_gen():
        return sum(c[i] * f[i] for i in range(n))

    def big_sum():
        return quelvo.Sum(c[i] * x[i] for i in range(n))

    def iadd_loop():
        e = quelvo.expression()
        for i in range(n):
            e += c[i] * x[i]
        return e

    def constraints():
        return [x[i] + 2 * y[i] - z[i] <= 1 for i in range(m)]

    def quad_sum():
        return quelvo.Sum(x[i] * x[i] for i in range(m))

    t_plain, _ = timed(plain)
    t_gen, _ = timed(plain_gen)
    rows = []
    for name, fn, terms in (
        ("Sum(c[i]*x[i]) over %d terms" % n, big_sum, n),
        ("e += c[i]*x[i], %d terms" % n, iadd_loop, n),
        ("%d constraints x + 2*y - z <= 1" % m, constraints, 3 * m),
        ("Sum(x[i]*x[i]) over %d terms" % m, quad_sum, m),
    ):
        t, r = timed(fn)
        del r
        rows.append((name, t, 1e9 * t / terms))

    per_plain, per_gen = 1e9 * t_plain / n, 1e9 * t_gen / n
    print("float loop s += c[i]*f[i]: %.1f ns/term; sum(c[i]*f[i] for i ...): %.1f ns/term" % (per_plain, per_gen))
    for name, t, ns in rows:
        print("%-40s %7.3f s %8.1f ns/term %6.2fx float loop %6.2fx float generator"
              % (name, t, ns, ns / per_plain, ns / per_gen))

    # Memory: the term maps allocate from the interpreter's raw domain, so
    # tracemalloc sees them; the temporaries of the generator are freed per term.
    gc.collect()
    tracemalloc.start()
    base_mem = tracemalloc.get_traced_memory()[0]
    e = big_sum()
    cur, peak = tracemalloc.get_traced_memory()
    tracemalloc.stop()
    stored = len(e.extractLinear()[0]) if n <= 2_000_000 else n
    print("memory per stored linear term: %.1f bytes kept, %.1f bytes peak"
          % ((cur - base_mem) / stored, (peak - base_mem) / stored))


if __name__ == "__main__":
    main(int(sys.argv[1]) if len(sys.argv) > 1 else 1_000_000)
