"""A mean-variance portfolio: the weights of five assets that reach a target expected return at the
least variance, long only and fully invested (a convex QP)."""
import numpy as np

import quelvo

names = ["bonds", "stocks", "property", "emerging", "cash"]
mu = np.array([0.05, 0.10, 0.08, 0.14, 0.02])             # expected yearly returns
vol = np.array([0.06, 0.18, 0.12, 0.28, 0.01])            # yearly volatilities
corr = np.array([[1.0, 0.2, 0.3, 0.1, 0.0],
                 [0.2, 1.0, 0.5, 0.7, 0.0],
                 [0.3, 0.5, 1.0, 0.4, 0.0],
                 [0.1, 0.7, 0.4, 1.0, 0.0],
                 [0.0, 0.0, 0.0, 0.0, 1.0]])
sigma = np.outer(vol, vol) * corr                         # the covariance matrix

p = quelvo.problem(name="portfolio")
w = p.addVariables(len(names), name="w")                   # weights, 0 <= w (the default lower bound)
p.addConstraint(quelvo.Sum(w) == 1, name="budget")
p.addConstraint(quelvo.Dot(mu, w) >= 0.08, name="target")
p.setObjective(quelvo.Dot(w, sigma, w)[()])                # w' sigma w, minimised
p.controls.outputlog = 0

status = p.optimize()
print("status:", status)
print(f"volatility: {p.attributes.objval ** 0.5:.4f}")
for name, weight in zip(names, p.getSolution(w)):
    print(f"  {name:9s} {weight:7.4f}")
# the target's dual: how much variance one more unit of return costs
print("marginal variance of the return target:", p.getDuals("target")[0])
