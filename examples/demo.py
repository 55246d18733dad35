"""quelvo on a small capacitated facility-location MIP: which warehouses to open and how
to serve the shops from them at least cost. The solver log is shown as the model solves."""
import quelvo

warehouses = {  # name: (opening cost, capacity)
    "Aberdeen": (120, 60), "Bristol": (100, 50), "Cardiff": (90, 40), "Dover": (110, 70),
}
shops = {"Leeds": 25, "Hull": 15, "York": 20, "Bath": 18, "Exeter": 22}   # name: demand
cost = {  # transport cost per unit, warehouse -> shop
    "Aberdeen": {"Leeds": 4, "Hull": 5, "York": 3, "Bath": 9, "Exeter": 10},
    "Bristol": {"Leeds": 6, "Hull": 7, "York": 6, "Bath": 2, "Exeter": 3},
    "Cardiff": {"Leeds": 7, "Hull": 8, "York": 7, "Bath": 3, "Exeter": 4},
    "Dover": {"Leeds": 5, "Hull": 4, "York": 5, "Bath": 6, "Exeter": 7},
}

p = quelvo.problem(name="facility")
open_ = {w: p.addVariable(name=f"open_{w}", vartype=quelvo.binary) for w in warehouses}
ship = {(w, s): p.addVariable(name=f"ship_{w}_{s}") for w in warehouses for s in shops}

total = quelvo.Sum

p.addConstraint({s: total(ship[w, s] for w in warehouses) == d for s, d in shops.items()}, name="demand")
p.addConstraint({w: total(ship[w, s] for s in shops) <= cap * open_[w]
                 for w, (_, cap) in warehouses.items()}, name="capacity")
p.setObjective(total(fixed * open_[w] for w, (fixed, _) in warehouses.items())
               + total(cost[w][s] * ship[w, s] for w in warehouses for s in shops))

status = p.optimize()
print("\nstatus:", status)
print("total cost:", p.attributes.objval)
for w in warehouses:
    if open_[w].getSolution() > 0.5:
        used = [v for v in (ship[w, s] for s in shops) if v.getSolution() > 1e-9]
        print(f"  {open_[w]}: " + ", ".join(f"{v} = {v.getSolution():g}" for v in used))
print("spare capacity by row name:",
      {w: p.getSlacks(f"capacity({w})")[0] for w in warehouses})
