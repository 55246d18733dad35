"""A nonlinear model: the most even (largest-entropy) distribution of a die's six faces whose mean
throw is 4.5 instead of 3.5. The answer has the form p_i ~ exp(lambda * i): each face is the same
factor more likely than the one below it."""
import quelvo

faces = range(1, 7)
p = quelvo.problem(name="die")
prob = [p.addVariable(lb=1e-9, ub=1, name=f"p{i}") for i in faces]
p.addConstraint(quelvo.Sum(prob) == 1, name="total")
p.addConstraint(quelvo.Sum(i * q for i, q in zip(faces, prob)) == 4.5, name="mean")
# entropy -sum p log p, maximised: a formula objective goes to the library's nonlinear solver
p.setObjective(quelvo.Sum(-q * quelvo.log(q) for q in prob), sense=quelvo.maximize)
p.controls.outputlog = 0

print("status:", p.optimize())
print(f"entropy {p.attributes.objval:.6f}")
for i, q in zip(faces, p.getSolution(prob)):
    print(f"  face {i}: {q:.5f}")
sol = p.getSolution(prob)
print("ratios of neighbours:", " ".join(f"{b / a:.4f}" for a, b in zip(sol, sol[1:])))
