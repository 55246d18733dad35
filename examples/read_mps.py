"""Reads a problem file (MPS here; an LP file alike) and solves it: `python read_mps.py [file]`, by
default the small production plan beside this program. Prints the statuses, the objective and the
columns and rows by name."""
import pathlib
import sys

import quelvo

path = sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).with_name("plan.mps")
p = quelvo.problem()
p.readProb(str(path))
p.controls.outputlog = 0
print(f"{p.attributes.cols} columns, {p.attributes.rows} rows, {p.attributes.mipents} integer")

solve, solution = p.optimize()
print("status:", solve.name, solution.name)
if p.attributes.mipents:
    print("MIP status:", quelvo.enums.MIPStatus(p.attributes.mipstatus).name)
if solution in (quelvo.enums.SolStatus.OPTIMAL, quelvo.enums.SolStatus.FEASIBLE):
    print("objective:", p.attributes.objval)
    for name, value in zip(p.getNameList(2, 0, p.attributes.cols - 1), p.getSolution()):
        if abs(value) > 1e-9:
            print(f"  {name} = {value:g}")
