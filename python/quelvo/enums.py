"""Enumerations of quelvo: statuses, control values and kinds.

Members are ``IntEnum`` members whose values are the codes of the solver
library; calling a class with a code gives its member (``SolStatus(1)``).
Values that the library's public header defines are kept in step with it by
the test suite (see ``HEADER_NAMES``).
"""
from enum import IntEnum, IntFlag


def _enum(name, members, doc, base=IntEnum):
    cls = base(name, members, module=__name__)
    cls.__doc__ = doc
    return cls


# Statuses of solves.
SolveStatus = _enum("SolveStatus", [("UNSTARTED", 0), ("STOPPED", 1), ("FAILED", 2), ("COMPLETED", 3)],
                    "How the last solve ended.")
SolStatus = _enum("SolStatus", [("NOTFOUND", 0), ("OPTIMAL", 1), ("FEASIBLE", 2), ("INFEASIBLE", 3),
                                ("UNBOUNDED", 4)], "What the last solve found.")
LPStatus = _enum("LPStatus", [("UNSTARTED", 0), ("OPTIMAL", 1), ("INFEAS", 2), ("CUTOFF", 3), ("UNFINISHED", 4),
                              ("UNBOUNDED", 5), ("CUTOFF_IN_DUAL", 6), ("UNSOLVED", 7), ("NONCONVEX", 8)],
                 "Status of a continuous solve.")
MIPStatus = _enum("MIPStatus", [("NOT_LOADED", 0), ("LP_NOT_OPTIMAL", 1), ("LP_OPTIMAL", 2), ("NO_SOL_FOUND", 3),
                                ("SOLUTION", 4), ("INFEAS", 5), ("OPTIMAL", 6), ("UNBOUNDED", 7)],
                  "Status of a mixed-integer solve.")
NLPStatus = _enum("NLPStatus", [("UNSTARTED", 0), ("SOLUTION", 1), ("OPTIMAL", 2), ("LOCALLY_INFEASIBLE", 3),
                                ("INFEASIBLE", 4), ("UNBOUNDED", 5), ("UNFINISHED", 6)],
                  "Status of a nonlinear solve.")
OptimizeType = _enum("OptimizeType", [("NONE", -1), ("LP", 0), ("MIP", 1), ("LOCAL", 2), ("QP", 3)],
                     "Kind of the last optimization.")
IISSolStatus = _enum("IISSolStatus", [("UNSTARTED", 0), ("FEASIBLE", 1), ("COMPLETED", 2), ("UNFINISHED", 3)],
                     "Status of an infeasibility analysis.")
StopType = _enum("StopType", [("NONE", 0), ("TIMELIMIT", 1), ("CTRLC", 2), ("NODELIMIT", 3), ("ITERLIMIT", 4),
                              ("MIPGAP", 5), ("SOLLIMIT", 6), ("GENERICERROR", 7), ("MEMORYERROR", 8),
                              ("USER", 9), ("SOLVECOMPLETE", 10)], "Why a solve stopped.")
ParameterType = _enum("ParameterType", [("NOTDEFINED", 0), ("INT", 1), ("INT64", 2), ("DOUBLE", 3), ("STRING", 4)],
                      "Type of a control or attribute.")
AllowCompute = _enum("AllowCompute", [("NEVER", 0), ("ALWAYS", 1), ("DEFAULT", -1)],
                     "Whether solves may be sent to a compute server.")
GenConsType = _enum("GenConsType", [("MAX", 0), ("MIN", 1), ("AND", 2), ("OR", 3), ("ABS", 4)],
                    "Kinds of general constraints.")

# Values of controls.
Presolve = _enum("Presolve", [("NONE", 0), ("DEFAULT", 1)], "Presolve: off or on.")
OutputDetail = _enum("OutputDetail", [("NO_OUTPUT", 0), ("FULL_OUTPUT", 1), ("ERRORS_AND_WARNINGS", 3),
                                      ("ERRORS", 4)], "How much the solver prints.")
DefaultAlg = _enum("DefaultAlg", [("DEFAULT", 1), ("DUAL", 2), ("PRIMAL", 3), ("BARRIER", 4), ("NETWORK", 5)],
                   "Algorithm for continuous problems.")
LPFlags = _enum("LPFlags", [("NONE", 0), ("DUAL", 1), ("PRIMAL", 2), ("BARRIER", 4), ("NETWORK", 8)],
                "Algorithm flags of an LP solve (0: use DefaultAlg).")
OnOff = _enum("OnOff", [("OFF", 0), ("ON", 1)], "A switch.")
AlwaysNeverAutomatic = _enum("AlwaysNeverAutomatic", [("AUTOMATIC", -1), ("NEVER", 0), ("ALWAYS", 1)],
                             "Automatic, never or always.")
Pricing = _enum("Pricing", [("PARTIAL", -1), ("DEFAULT", 0), ("DEVEX", 1)], "Simplex pricing.")
VariableSelection = _enum("VariableSelection", [("AUTOMATIC", -1), ("MIN_UPDOWN", 1), ("SUM_UPDOWN", 2),
                                                ("MAX_UPDOWN_SUM_UPDOWN", 3), ("MAX_UPDOWN", 4),
                                                ("MIN_UPDOWN_SUM_UPDOWN", 5), ("UP_PSEUDO_COST", 6)],
                          "Branching variable selection.")
NodeSelectionCriteria = _enum("NodeSelectionCriteria", [("LOCAL_FIRST", 1), ("BEST_FIRST", 2),
                                                        ("LOCAL_DEPTH_FIRST", 3), ("BEST_FIRST_THEN_LOCAL_FIRST", 4),
                                                        ("DEPTH_FIRST", 5)], "Node selection.")
BacktrackAlg = _enum("BacktrackAlg", [("BEST_ESTIMATE", 2), ("BEST_BOUND", 3), ("DEEPEST_NODE", 4),
                                      ("HIGHEST_NODE", 5), ("EARLIEST_NODE", 6), ("LATEST_NODE", 7),
                                      ("RANDOM", 8), ("MIN_INFEAS", 9), ("BEST_ESTIMATE_MIN_INFEAS", 10),
                                      ("DEEPEST_BEST_ESTIMATE", 11)], "Backtracking rule.")
CholeskyAlgorithm = _enum("CholeskyAlgorithm", [("PULL_CHOLESKY", 0), ("PUSH_CHOLESKY", 1)],
                          "Cholesky factorization.")
BarOrder = _enum("BarOrder", [("DEFAULT", 0), ("MIN_DEGREE", 1), ("MIN_LOCAL_FILL", 2), ("NESTED_DISSECTION", 3)],
                 "Barrier ordering.")
CutStrategy = _enum("CutStrategy", [("DEFAULT", -1), ("NONE", 0), ("CONSERVATIVE", 1), ("MODERATE", 2),
                                    ("AGGRESSIVE", 3)], "Cut generation.")
DualGradient = _enum("DualGradient", [("AUTOMATIC", -1), ("DEVEX", 0), ("STEEPESTEDGE", 1)], "Dual pricing.")
BranchChoice = _enum("BranchChoice", [("MIN_EST_FIRST", 0), ("MAX_EST_FIRST", 1), ("MIN_EST_FIRST_GUIDED", 2),
                                      ("MAX_EST_FIRST_GUIDED", 3), ("MIN_EST_FIRST_DEFAULT", 4)],
                     "Which branch first.")
DualStrategy = _enum("DualStrategy", [("REMOVE_INFEAS_WITH_PRIMAL", 0), ("REMOVE_INFEAS_WITH_DUAL", 1)],
                     "Dual simplex strategy.")
FeasibilityPump = _enum("FeasibilityPump", [("AUTOMATIC", -1), ("NEVER", 0), ("ALWAYS", 1), ("LASTRESORT", 2)],
                        "Feasibility pump heuristic.")
PresolveCoefElim = _enum("PresolveCoefElim", [("DISABLED", 0), ("AGGRESSIVE", 1), ("CAUTIOUS", 2)],
                         "Coefficient elimination in presolve.")
PresolveDomColumn = _enum("PresolveDomColumn", [("AUTOMATIC", -1), ("DISABLED", 0), ("CAUTIOUS", 1),
                                                ("AGGRESSIVE", 2)], "Dominated columns in presolve.")
PresolveDomRow = _enum("PresolveDomRow", [("AUTOMATIC", -1), ("DISABLED", 0), ("CAUTIOUS", 1), ("MEDIUM", 2),
                                          ("AGGRESSIVE", 3)], "Dominated rows in presolve.")
HeuristicSearchSelect = _enum("HeuristicSearchSelect", [("LOCAL_SEARCH_LARGE_NEIGHBOURHOOD", 0),
                                                        ("LOCAL_SEARCH_NODE_NEIGHBOURHOOD", 1),
                                                        ("LOCAL_SEARCH_SOLUTION_NEIGHBOURHOOD", 2)],
                              "Local search neighbourhoods.")
PreProbing = _enum("PreProbing", [("AUTOMATIC", -1), ("DISABLED", 0), ("LIGHT", 1), ("FULL", 2),
                                  ("FULL_AND_REPEAT", 3)], "Probing in presolve.")
PrimalUnshift = _enum("PrimalUnshift", [("ALLOW_DUAL_UNSHIFT", 0), ("NO_DUAL_UNSHIFT", 1)], "Primal unshift.")
RepairIndefiniteQuadratic = _enum("RepairIndefiniteQuadratic", [("REPAIR_IF_POSSIBLE", 0), ("NO_REPAIR", 1)],
                                  "Repair of indefinite quadratic matrices.")
BarPresolveOps = _enum("BarPresolveOps", [("STANDARD_PRESOLVE", 0), ("EXTRA_BARRIER_PRESOLVE", 1)],
                       "Barrier presolve.")
MipRestart = _enum("MipRestart", [("DEFAULT", -1), ("OFF", 0), ("MODERATE", 1), ("AGGRESSIVE", 2)],
                   "MIP restarts.")
TunerMode = _enum("TunerMode", [("AUTOMATIC", -1), ("OFF", 0), ("ON", 1)], "Tuner mode.")
TunerMethod = _enum("TunerMethod", [("AUTOMATIC", -1), ("LPQUICK", 0), ("MIPQUICK", 1), ("MIPCOMPREHENSIVE", 2),
                                    ("MIPROOTFOCUS", 3), ("MIPTREEFOCUS", 4), ("MIPSIMPLE", 5), ("SLPQUICK", 6),
                                    ("MISLPQUICK", 7), ("MIPHEURISTICS", 8), ("GLOBALQUICK", 9), ("LPNUMERICS", 10)],
                    "Tuner method.")
TunerTarget = _enum("TunerTarget", [("AUTOMATIC", -1), ("TIMEGAP", 0), ("TIMEBOUND", 1), ("TIMEOBJVAL", 2),
                                    ("INTEGRAL", 3), ("SLPTIME", 4), ("SLPOBJVAL", 5), ("SLPVALIDATION", 6),
                                    ("GAP", 7), ("BOUND", 8), ("OBJVAL", 9), ("PRIMALDUALINTEGRAL", 10)],
                    "Tuner target.")
TunerHistory = _enum("TunerHistory", [("IGNORE", 0), ("APPEND", 1), ("REUSE", 2)], "Tuner history.")
ComputeLog = _enum("ComputeLog", [("NEVER", 0), ("REALTIME", 1), ("ONCOMPLETION", 2), ("ONERROR", 3)],
                   "Compute server log.")
MultiObjOps = _enum("MultiObjOps", [("ENABLED", 1), ("PRESOLVE", 2), ("RCFIXING", 4)],
                    "Multi-objective options.")
IISOps = _enum("IISOps", [("BINARY", 1), ("ZEROLOWER", 2), ("FIXEDVAR", 4), ("BOUND", 8), ("GENINTEGRALITY", 16),
                          ("INTEGRALITY", 32), ("VARIABLE", 64), ("EQUALITY", 128), ("GENERAL", 256), ("PWL", 512),
                          ("SET", 1024), ("INDICATOR", 2048), ("DELAYED", 4096), ("OTHER", 8192)],
             "Kinds of constraints an infeasibility analysis may drop.")
BARHGOps = _enum("BARHGOps", [("ASYM_AVG", 1), ("START_L1", 2), ("START_L2", 4), ("START_LINF", 8),
                              ("OMEGA_CONTRACT", 16), ("OMEGA_INF", 32), ("SPLIT_RESTART", 64)],
                 "First-order method options.")
SDPCutStrategy = _enum("SDPCutStrategy", [("DEFAULT", -1), ("NONE", 0), ("ROOT", 1), ("TREE", 2)],
                       "Semidefinite cuts.")
BarHGPrecision = _enum("BarHGPrecision", [("DEFAULT", -1), ("LOW", 0), ("MEDIUM", 1), ("HIGH", 2)],
                       "First-order method precision.")
MIPStopStage = _enum("MIPStopStage", [("NONE", 0), ("PRESOLVED", 1), ("ROOT_LP", 2), ("ROOT_CUTS", 3),
                                      ("ROOT_HEUR", 4)], "Stage after which a MIP solve stops.")

# Bits of a row's flag word (getRowFlags; clearRowFlags clears the delayed-row and model-cut marks).
RowFlag = _enum("RowFlag", [("QUADRATIC", 1), ("DELAYED", 2), ("MODELCUT", 4), ("INDICATOR", 8), ("NONLINEAR", 16)],
                "Extra information a row holds, one bit each.", IntFlag)

# Constants of the library's public header that these members stand for.
HEADER_NAMES = {
    SolveStatus: {"UNSTARTED": "kQlvoSolveUnstarted", "STOPPED": "kQlvoSolveStopped",
                  "FAILED": "kQlvoSolveFailed", "COMPLETED": "kQlvoSolveCompleted"},
    SolStatus: {"NOTFOUND": "kQlvoSolNotFound", "OPTIMAL": "kQlvoSolOptimal", "FEASIBLE": "kQlvoSolFeasible",
                "INFEASIBLE": "kQlvoSolInfeasible", "UNBOUNDED": "kQlvoSolUnbounded"},
    LPStatus: {"UNSTARTED": "kQlvoLpUnstarted", "OPTIMAL": "kQlvoLpOptimal", "INFEAS": "kQlvoLpInfeas",
               "CUTOFF": "kQlvoLpCutoff", "UNFINISHED": "kQlvoLpUnfinished", "UNBOUNDED": "kQlvoLpUnbounded",
               "CUTOFF_IN_DUAL": "kQlvoLpCutoffInDual", "UNSOLVED": "kQlvoLpUnsolved",
               "NONCONVEX": "kQlvoLpNonconvex"},
    MIPStatus: {"NOT_LOADED": "kQlvoMipNotLoaded", "LP_NOT_OPTIMAL": "kQlvoMipLpNotOptimal",
                "LP_OPTIMAL": "kQlvoMipLpOptimal", "NO_SOL_FOUND": "kQlvoMipNoSolFound",
                "SOLUTION": "kQlvoMipSolution", "INFEAS": "kQlvoMipInfeas", "OPTIMAL": "kQlvoMipOptimal",
                "UNBOUNDED": "kQlvoMipUnbounded"},
    NLPStatus: {"UNSTARTED": "kQlvoNlpUnstarted", "SOLUTION": "kQlvoNlpSolution",
                "OPTIMAL": "kQlvoNlpGloballyOptimal", "LOCALLY_INFEASIBLE": "kQlvoNlpLocallyInfeasible",
                "INFEASIBLE": "kQlvoNlpInfeasible", "UNBOUNDED": "kQlvoNlpUnbounded",
                "UNFINISHED": "kQlvoNlpUnfinished"},
    OptimizeType: {"NONE": "kQlvoOptNone", "LP": "kQlvoOptLp", "MIP": "kQlvoOptMip", "LOCAL": "kQlvoOptLocal",
                   "QP": "kQlvoOptQp"},
    IISSolStatus: {"UNSTARTED": "kQlvoIisUnstarted", "FEASIBLE": "kQlvoIisFeasible",
                   "COMPLETED": "kQlvoIisCompleted", "UNFINISHED": "kQlvoIisUnfinished"},
    StopType: {"NONE": "kQlvoStopNone", "TIMELIMIT": "kQlvoStopTimeLimit", "CTRLC": "kQlvoStopCtrlC",
               "NODELIMIT": "kQlvoStopNodeLimit", "ITERLIMIT": "kQlvoStopIterLimit", "MIPGAP": "kQlvoStopMipGap",
               "SOLLIMIT": "kQlvoStopSolLimit", "GENERICERROR": "kQlvoStopGenericError",
               "MEMORYERROR": "kQlvoStopMemoryError", "USER": "kQlvoStopUser",
               "SOLVECOMPLETE": "kQlvoStopSolveComplete"},
    ParameterType: {"NOTDEFINED": "kQlvoTypeNotDefined", "INT": "kQlvoTypeInt", "INT64": "kQlvoTypeInt64",
                    "DOUBLE": "kQlvoTypeDouble", "STRING": "kQlvoTypeString"},
    AllowCompute: {"NEVER": "kQlvoComputeNever", "ALWAYS": "kQlvoComputeAlways",
                   "DEFAULT": "kQlvoComputeDefault"},
    Presolve: {"NONE": "kQlvoPresolveOff", "DEFAULT": "kQlvoPresolveOn"},
    OutputDetail: {"NO_OUTPUT": "kQlvoOutputNone", "FULL_OUTPUT": "kQlvoOutputFull",
                   "ERRORS_AND_WARNINGS": "kQlvoOutputWarnings", "ERRORS": "kQlvoOutputErrors"},
    DefaultAlg: {"DEFAULT": "kQlvoAlgAuto", "DUAL": "kQlvoAlgDual", "PRIMAL": "kQlvoAlgPrimal",
                 "BARRIER": "kQlvoAlgBarrier", "NETWORK": "kQlvoAlgNetwork"},
    RowFlag: {"QUADRATIC": "kQlvoRowQuadratic", "DELAYED": "kQlvoRowDelayed", "MODELCUT": "kQlvoRowModelCut",
              "INDICATOR": "kQlvoRowIndicator", "NONLINEAR": "kQlvoRowNonlinear"},
    LPFlags: {"DUAL": "kQlvoLpFlagDual", "PRIMAL": "kQlvoLpFlagPrimal", "BARRIER": "kQlvoLpFlagBarrier",
              "NETWORK": "kQlvoLpFlagNetwork"},
}
