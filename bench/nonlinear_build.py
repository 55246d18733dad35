"""Building nested nonlinear formulas step by step: each step should cost the size of what it adds,
so the time per step stays flat as the formula grows.

Patterns: e = sin(e) + 1 (a chain), e = e*1.0001 + sin(x_i) (a product-sum chain), e = e + 2*x_i
(a linear sum), e = sin(e) + 1 + x_i (a sum on a sum). Prints seconds for n steps and the ratio to
the time of n/2 steps (2 for linear growth, 4 quadratic, 8 cubic).
Run: python bench/nonlinear_build.py [n_max]
"""
import sys
import time

import quelvo as q


def chain(x, xs, n):
    e = x
    for i in range(n):
        e = q.sin(e) + 1
    return e


def product_sum(x, xs, n):
    e = x
    for i in range(n):
        e = e * 1.0001 + q.sin(xs[i])
    return e


def linear_sum(x, xs, n):
    e = x
    for i in range(n):
        e = e + 2 * xs[i]
    return e


def sum_on_sum(x, xs, n):
    e = x
    for i in range(n):
        e = q.sin(e) + 1 + xs[i]
    return e


def main(n_max=16000):
    p = q.problem()
    x = p.addVariable()
    xs = [p.addVariable() for _ in range(n_max)]
    sizes = []
    n = 1000
    while n <= n_max:
        sizes.append(n)
        n *= 2
    for f in (chain, product_sum, linear_sum, sum_on_sum):
        prev = None
        cells = []
        for n in sizes:
            t0 = time.perf_counter()
            e = f(x, xs, n)
            t = time.perf_counter() - t0
            del e
            cells.append(f"n={n}: {t:.4f} s" + (f" (x{t / prev:.1f})" if prev else ""))
            prev = max(t, 1e-9)
        print(f"{f.__name__:12s} " + "  ".join(cells), flush=True)


if __name__ == "__main__":
    main(int(sys.argv[1]) if len(sys.argv) > 1 else 16000)
