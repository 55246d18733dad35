"""Every analysis and query method called with wrong arguments: only the package's exceptions (or the
interpreter's TypeError) come back, nothing crashes, and the problem is unchanged."""
import itertools

import pytest

import quelvo as qv

METHODS = """tune tuneProbSetFile tunerWriteMethod tunerReadMethod strongBranch strongBranchCB clearIIS firstIIS
nextIIS IISAll printIIS IISIsolations writeIIS IISStatus getIISData repairWeightedInfeas repairWeightedInfeasBounds
repairInfeas getInfeas getScaledInfeas getUnbVec getLastBarSol loadLPSol loadBasis loadPresolveBasis pivot BTran
FTran sparseBTran sparseFTran objSA bndSA rhsSA estimateRowDualRanges basisStability getScale getPresolveMap
getPivotOrder getObj getObjN getRHS getRHSRange getLB getUB getRowFlags getCols getRows getCoef getMIPEntities
getIndex getQObj getMQObj getIndicators getPwlCons getGenCons getDirs getLpSol getPresolveSol
getCallbackPresolveSolution getCallbackPresolveSlacks getCallbackPresolveDuals getCallbackPresolveRedCosts
getPrimalRay getDualRay getBasis getPresolveBasis loadMipSol addMipSol presolveRow presolveSol postSolveSol
getPivots calcSlacks calcReducedCosts calcObjective calcObjN calcSolInfo getRowType getColType getQRowCoeff
getQRowQMatrix getQRowQMatrixTriplets getQRows getNameList triggerRestart""".split()

VALUES = [None, -1, 2**31, -2**31, 2.5, float('nan'), 'x', [float('nan')], [-1, 7], [2**31], ['nosuch'], object()]


def model():
    p = qv.problem()
    p.setControl('outputlog', 0)
    x, y = p.addVariable(name='x', ub=4), p.addVariable(name='y', vartype=qv.integer, ub=3)
    p.addConstraint(x + y <= 5, x - y >= -2)
    p.setObjective(x + 2 * y, sense=qv.maximize)
    p.lpOptimize()
    return p


def snapshot(p):
    return p.getRows(), p.getLB(), p.getUB(), p.getObj(), p.getRHS(), p.getColType(), p.getRowType()


@pytest.mark.parametrize('name', METHODS)
def test_wrong_arguments_raise_cleanly(name, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    p = model()
    before = snapshot(p)
    method = getattr(p, name)
    for n in range(0, 4):
        for args in itertools.islice(itertools.product(VALUES, repeat=n), 40):
            try:
                method(*args)
            except (qv.InterfaceError, qv.SolverError, qv.ModelError, TypeError):
                pass
    assert snapshot(p) == before
