"""A portfolio that may hold at most three of eight assets, each held one at 10 % or more: a convex
mixed-integer QP, solved to proven optimality by the library's own branch-and-bound search."""
import numpy as np

import quelvo

rng = np.random.default_rng(7)
n, most, least = 8, 3, 0.10
mu = rng.uniform(0.03, 0.15, n)                            # expected returns
factors = rng.normal(size=(n, 3)) * 0.1
sigma = factors @ factors.T + np.diag(rng.uniform(0.01, 0.04, n) ** 2)   # a positive definite covariance

p = quelvo.problem(name="cardinality")
w = p.addVariables(n, ub=1, name="w")                       # weights
held = p.addVariables(n, vartype=quelvo.binary, name="held")
p.addConstraint(quelvo.Sum(w) == 1)
p.addConstraint(quelvo.Dot(mu, w) >= 0.10)
p.addConstraint(w <= held)                                  # a weight only where the asset is held
p.addConstraint(w >= least * held)                          # and then at least `least`
p.addConstraint(quelvo.Sum(held) <= most)
p.setObjective(quelvo.Dot(w, sigma, w)[()])
p.controls.outputlog = 0

print("status:", p.optimize())
print(f"variance {p.attributes.objval:.6f}, best bound {p.attributes.bestbound:.6f}, nodes {p.attributes.nodes}")
for i, (weight, h) in enumerate(zip(p.getSolution(w), p.getSolution(held))):
    if h > 0.5:
        print(f"  asset {i}: {weight:.4f}")
