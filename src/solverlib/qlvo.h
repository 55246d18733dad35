/* qlvo.h: public C interface of libqlvo, the quelvo solver library (a layer over HiGHS).
 *
 * Conventions of every entry point:
 *  - returns an int status: kQlvoOk (0) on success; on failure a nonzero code from the list below and a
 *    last-error text readable with QLVOgetlasterror (problem handles) or QLVO_ge_getlasterror (global);
 *  - every successful call on a problem clears that problem's last-error text (the readers excepted);
 *  - handles are validated: a null, stale or foreign handle gives kQlvoErrInvalidHandle, never a crash;
 *  - a call on a problem whose solve is running on another thread returns kQlvoInUse (1056) at once,
 *    except QLVOinterrupt, QLVOisprobinuse, the last-error readers, QLVOgetobjecttypename, the four
 *    status getters QLVOgetsolution/getslacks/getduals/getredcosts (they answer "none available") and
 *    the presolve-state read QLVOgetintattrib(QLVO_PRESOLVESTATE) (always 0);
 *  - "_witharraysizes" forms pass every array followed by its element count (int64_t; absent array =
 *    NULL and 0); the library checks each count against what it reads or writes;
 *  - "two-call" getters: a first call with NULL arrays / capacity 0 returns the counts only;
 *  - infinity is 1e20: values with magnitude >= 1e20 are infinite bounds, and infinite bounds are
 *    reported as -1e20 / +1e20;
 *  - first..last ranges are inclusive.
 *
 * Text caps for buffers passed without a size: last-error texts <= 511 bytes + NUL, version <= 16 bytes
 * + NUL, banner <= 512 bytes + NUL, problem name <= 1023 bytes + NUL, string controls <= 1023 bytes +
 * NUL, item names <= 1024 bytes + NUL (attribute QLVO_NAMELENGTH = 128 units of 8 bytes).
 */
#pragma once

#include <stdint.h>

#if defined(_WIN32)
#if defined(QLVO_BUILDING_LIBRARY)
#define QLVO_API __declspec(dllexport)
#else
#define QLVO_API __declspec(dllimport)
#endif
#else
#define QLVO_API __attribute__((visibility("default")))
#endif
#define QLVO_CC

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------------------------------ */
/* Handles                                                                                          */
/* ------------------------------------------------------------------------------------------------ */

/* Every handle starts with this common header; QLVOgetobjecttypename tells the kinds apart. */
typedef struct QLVOobject_s QLVOobject_s;
typedef QLVOobject_s *QLVOobject;
typedef struct QLVOprob_s *QLVOprob;                 /* main problem: type name "QLVOprob" */
typedef struct QSLPprob_s *QSLPprob;                 /* nonlinear companion: type name "QSLPprob" */
typedef struct QLVObranchobject_s *QLVObranchobject; /* branching object: type name "QLVObranchobject" */

/* Global message handler: called for every message of every object (problems included).
 * len = length of msg without its NUL; msgtype = one of kQlvoMsg*; msgtype <= 0 is a flush request
 * (msg is then "" and len 0). thread is an opaque id of the sending thread. The return value is
 * ignored. */
typedef int(QLVO_CC *QLVOmsghandler)(QLVOobject sender, void *userdata, void *thread, const char *msg, int len,
                                     int msgtype);

/* ------------------------------------------------------------------------------------------------ */
/* Status codes                                                                                     */
/* ------------------------------------------------------------------------------------------------ */

enum {
    kQlvoOk = 0,
    kQlvoInitNote = 32,               /* accepted as success of QLVOinit by callers; this library never returns it */
    kQlvoNonlinearUnavailableOld = 4, /* QSLPinit: nonlinear part absent (older code) */
    kQlvoNonlinearUnavailable = 352,  /* QSLPinit: nonlinear part absent (returned by builds without it) */
    kQlvoInUse = 1056,                /* the problem is in use by a running optimisation */
    kQlvoReservedModule = 884,        /* reserved for the extension module; never returned */

    kQlvoErrInvalidArgument = 91, /* bad argument (null pointer, bad type letter, NaN, unknown id ...) */
    kQlvoErrIndexRange = 92,      /* row/column/set/objective index out of range */
    kQlvoErrInvalidHandle = 93,   /* null, destroyed or wrong-kind handle */
    kQlvoErrNotAvailable = 94,    /* no solution / basis / ray / result available */
    kQlvoErrNotSupported = 95,    /* request this library cannot honour (text names the function or item) */
    kQlvoErrFile = 96,            /* file could not be read or written */
    kQlvoErrOutOfMemory = 97,
    kQlvoErrInternal = 98,        /* internal or HiGHS failure */
    kQlvoErrDuringSolve = 99,     /* model change refused inside a callback of a running solve */
    kQlvoErrNotInitialized = 100, /* environment not initialised (QLVOinit missing) */
    kQlvoErrBufferTooSmall = 101, /* an array or buffer given is shorter than required */
    kQlvoErrNotFound = 102,       /* no such registration / name / item */
    kQlvoErrEvaluation = 103      /* a nonlinear formula or user function could not be evaluated */
};

/* ------------------------------------------------------------------------------------------------ */
/* Enumerations (mirrored by quelvo.enums)                                                           */
/* ------------------------------------------------------------------------------------------------ */

/* Message types (6th argument of message callbacks). */
enum { kQlvoMsgFlush = 0, kQlvoMsgInfo = 1, kQlvoMsgDebug = 2, kQlvoMsgWarning = 3, kQlvoMsgError = 4 };

/* SolveStatus: attribute QLVO_SOLVESTATUS (1394), first output of QLVOoptimize. */
enum {
    kQlvoSolveUnstarted = 0,
    kQlvoSolveStopped = 1,  /* interrupted or limit reached: results describe the best point found */
    kQlvoSolveFailed = 2,   /* the solver failed; no trustworthy result */
    kQlvoSolveCompleted = 3 /* the solve ran to its end (optimal, infeasible or unbounded) */
};
/* SolStatus: attribute QLVO_SOLSTATUS (1053), second output of QLVOoptimize. */
enum { kQlvoSolNotFound = 0, kQlvoSolOptimal = 1, kQlvoSolFeasible = 2, kQlvoSolInfeasible = 3, kQlvoSolUnbounded = 4 };
/* LPStatus: attribute QLVO_LPSTATUS (1010). */
enum {
    kQlvoLpUnstarted = 0,
    kQlvoLpOptimal = 1,
    kQlvoLpInfeas = 2,
    kQlvoLpCutoff = 3,
    kQlvoLpUnfinished = 4,
    kQlvoLpUnbounded = 5,
    kQlvoLpCutoffInDual = 6,
    kQlvoLpUnsolved = 7,
    kQlvoLpNonconvex = 8
};
/* MIPStatus: attribute QLVO_MIPSTATUS (1011). */
enum {
    kQlvoMipNotLoaded = 0,
    kQlvoMipLpNotOptimal = 1,
    kQlvoMipLpOptimal = 2,
    kQlvoMipNoSolFound = 3,
    kQlvoMipSolution = 4,
    kQlvoMipInfeas = 5,
    kQlvoMipOptimal = 6,
    kQlvoMipUnbounded = 7
};
/* NLPStatus: attribute QSLP_NLPSTATUS (12044). */
enum {
    kQlvoNlpUnstarted = 0,
    kQlvoNlpSolution = 1,
    kQlvoNlpGloballyOptimal = 2,
    kQlvoNlpLocallyInfeasible = 3,
    kQlvoNlpInfeasible = 4,
    kQlvoNlpUnbounded = 5,
    kQlvoNlpUnfinished = 6
};
/* OptimizeType: attribute QLVO_OPTIMIZETYPEUSED (1268), kind of the last optimisation. */
enum { kQlvoOptNone = -1, kQlvoOptLp = 0, kQlvoOptMip = 1, kQlvoOptLocal = 2, kQlvoOptQp = 3 };
/* IISSolStatus: attribute QLVO_IISSOLSTATUS (1406). */
enum { kQlvoIisUnstarted = 0, kQlvoIisFeasible = 1, kQlvoIisCompleted = 2, kQlvoIisUnfinished = 3 };
/* StopType: interrupt reasons (QLVOinterrupt) and attribute QLVO_STOPSTATUS. Values >= 1000 are free for
 * programs. */
enum {
    kQlvoStopNone = 0,
    kQlvoStopTimeLimit = 1,
    kQlvoStopCtrlC = 2,
    kQlvoStopNodeLimit = 3,
    kQlvoStopIterLimit = 4,
    kQlvoStopMipGap = 5,
    kQlvoStopSolLimit = 6,
    kQlvoStopGenericError = 7, /* also: a callback failed */
    kQlvoStopMemoryError = 8,
    kQlvoStopUser = 9,
    kQlvoStopSolveComplete = 10
};
/* ParameterType (QLVOgetcontrolinfo / QLVOgetattribinfo). */
enum { kQlvoTypeNotDefined = 0, kQlvoTypeInt = 1, kQlvoTypeInt64 = 2, kQlvoTypeDouble = 3, kQlvoTypeString = 4 };
/* Type codes of QLVOgetcalist_d (low three bits). */
enum { kQlvoCaInt = 1, kQlvoCaDouble = 2, kQlvoCaString = 4 };
/* Flag words of QLVOgetcalist (kind 0 lists). */
enum { kQlvoCalistInt = 0x1, kQlvoCalistDouble = 0x2, kQlvoCalistControl = 0x20 };
/* Flag words of QSLPcontrolcode. */
enum {
    kQlvoCodeInt = 0x1,
    kQlvoCodeDouble = 0x2,
    kQlvoCodeString = 0x4,
    kQlvoCodeControl = 0x10,
    kQlvoCodeTyped = 0x400
};
/* RowFlag bits (QLVOgetrowflags_witharraysizes). */
enum {
    kQlvoRowQuadratic = 0x1,
    kQlvoRowDelayed = 0x2,
    kQlvoRowModelCut = 0x4,
    kQlvoRowIndicator = 0x8,
    kQlvoRowNonlinear = 0x10
};
/* Solution availability (status out-parameter of QLVOgetsolution and friends). */
enum { kQlvoSolAvailNone = 0, kQlvoSolAvailOptimal = 1, kQlvoSolAvailFeasible = 2 };
/* Name spaces (QLVOaddnames, QLVOgetnamesafe, QLVOgetindex). */
enum {
    kQlvoNamesRows = 1,
    kQlvoNamesCols = 2,
    kQlvoNamesSets = 3,
    kQlvoNamesPwl = 4,
    kQlvoNamesGencons = 5,
    kQlvoNamesObjectives = 6,
    kQlvoNamesUserFuncs = 7,
    kQlvoNamesInternalFuncs = 8
};
/* Presolve (control QLVO_PRESOLVE). */
enum { kQlvoPresolveOff = 0, kQlvoPresolveOn = 1 };
/* OutputDetail (control QLVO_OUTPUTLOG): 0 silent, 1 everything, 3 warnings and errors, 4 errors. */
enum { kQlvoOutputNone = 0, kQlvoOutputFull = 1, kQlvoOutputWarnings = 3, kQlvoOutputErrors = 4 };
/* DefaultAlg (control QLVO_DEFAULTALG). */
enum { kQlvoAlgAuto = 1, kQlvoAlgDual = 2, kQlvoAlgPrimal = 3, kQlvoAlgBarrier = 4, kQlvoAlgNetwork = 5 };
/* LPFlags bits (control QLVO_LPFLAGS); 0 = use QLVO_DEFAULTALG. */
enum { kQlvoLpFlagDual = 1, kQlvoLpFlagPrimal = 2, kQlvoLpFlagBarrier = 4, kQlvoLpFlagNetwork = 8 };
/* AllowCompute (QLVO_ge_setcomputeallowed). */
enum { kQlvoComputeNever = 0, kQlvoComputeAlways = 1, kQlvoComputeDefault = -1 };

#define QLVO_INFINITY 1.0e20
#define QLVO_MAXNAMELEN 1024     /* bytes of an item name, NUL excluded */
#define QLVO_MAXPROBNAMELEN 1023 /* bytes of a problem name, NUL excluded */
#define QLVO_MAXERRORLEN 511     /* bytes of a last-error text, NUL excluded */
#define QLVO_MAXSTRCONTROLLEN 1023

/* ------------------------------------------------------------------------------------------------ */
/* Control and attribute ids (names are the lower-case names of the lists)                          */
/* ------------------------------------------------------------------------------------------------ */

/* Integer attributes */
#define QLVO_ROWS 1001
#define QLVO_SETS 1004
#define QLVO_SETMEMBERS 1005 /* int64 */
#define QLVO_LPSTATUS 1010
#define QLVO_MIPSTATUS 1011
#define QLVO_COLS 1018
#define QLVO_SPAREROWS 1019     /* always 0 */
#define QLVO_PRESOLVESTATE 1026 /* never has bits 2 or 4: the model is never left presolved */
#define QLVO_NAMELENGTH 1028    /* 128: names are at most 8 * 128 bytes */
#define QLVO_QELEMS 1030        /* quadratic objective entries (one per pair) */
#define QLVO_MIPENTS 1032
#define QLVO_SOLSTATUS 1053
#define QLVO_ORIGINALROWS 1124
#define QLVO_NLPSLACKROWS 1141      /* int64 */
#define QLVO_MAXPROBNAMELENGTH 1158 /* 1024: buffer size for QLVOgetprobname, NUL included */
#define QLVO_ORIGINALSETS 1194
#define QLVO_ORIGINALCOLS 1214
#define QLVO_QCONSTRAINTS 1234 /* int64 */
#define QLVO_OPTIMIZETYPEUSED 1268
#define QLVO_PWLCONS 1325
#define QLVO_GENCONS 1327
#define QLVO_SOLVESTATUS 1394
#define QLVO_OBJECTIVES 1397
#define QLVO_SOLVEDOBJS 1399
#define QLVO_IISSOLSTATUS 1406
#define QLVO_INPUTROWS 1408
#define QLVO_INPUTCOLS 1409
#define QLVO_MIPTHREADID 1600
#define QLVO_SIMPLEXITER 1601
#define QLVO_BARITER 1602
#define QLVO_NODES 1603 /* int64 */
#define QLVO_MIPSOLS 1604
#define QLVO_STOPSTATUS 1605 /* StopType of the last solve */
#define QLVO_ELEMS 1606      /* int64: linear matrix nonzeros */
#define QLVO_INDICATORS 1607
/* Double attributes */
#define QLVO_LPOBJVAL 2001
#define QLVO_MIPOBJVAL 2003
#define QLVO_OBJSENSE 2008
#define QLVO_OBJVAL 2100
#define QLVO_BESTBOUND 2101
#define QLVO_MIPRELGAP 2102
#define QLVO_SOLVETIME 2103
/* String attributes */
#define QLVO_PROBNAME_ATTR 2200
/* Integer controls */
#define QLVO_PRESOLVE 8011
#define QLVO_PRICINGALG 8013
#define QLVO_DEFAULTALG 8023
#define QLVO_VARSELECTION 8025
#define QLVO_NODESELECTION 8026
#define QLVO_BACKTRACK 8027
#define QLVO_OUTPUTLOG 8035
#define QLVO_CROSSOVER 8044
#define QLVO_CHOLESKYALG 8046
#define QLVO_BARORDER 8080
#define QLVO_SYMMETRY 8084
#define QLVO_CUTSTRATEGY 8138
#define QLVO_PREANALYTICCENTER 8144
#define QLVO_DUALGRADIENT 8145
#define QLVO_BRANCHCHOICE 8162
#define QLVO_DUALSTRATEGY 8174
#define QLVO_FEASIBILITYPUMP 8193
#define QLVO_PRECOEFELIM 8194
#define QLVO_PREDOMCOL 8195
#define QLVO_HEURSEARCHROOTSELECT 8216
#define QLVO_HEURSEARCHTREESELECT 8217
#define QLVO_PREBNDREDQUAD 8224
#define QLVO_PREPROBING 8238
#define QLVO_PREFOLDING 8251
#define QLVO_PRIMALUNSHIFT 8252
#define QLVO_REPAIRINDEFINITEQ 8254
#define QLVO_BACKTRACKTIE 8266
#define QLVO_PREDOMROW 8281
#define QLVO_PREIMPLICATIONS 8282
#define QLVO_PRECOMPONENTS 8284
#define QLVO_BARPRESOLVEOPS 8286
#define QLVO_MIPRESTART 8290
#define QLVO_TUNERMODE 8359
#define QLVO_TUNERMETHOD 8360
#define QLVO_TUNERTARGET 8362
#define QLVO_TUNERHISTORY 8365
#define QLVO_LPFLAGS 8385
#define QLVO_COMPUTELOG 8434
#define QLVO_MULTIOBJOPS 8457
#define QLVO_IISOPS 8472
#define QLVO_BARHGOPS 8483
#define QLVO_SDPCUTSTRATEGY 8497
#define QLVO_BARHGPRECISION 8507
#define QLVO_MIPSTOPSTAGE 8520
#define QLVO_THREADS 8700 /* -1 automatic (the count in force); changes only between solves */
#define QLVO_MAXNODES 8701
#define QLVO_LPITERLIMIT 8702
#define QLVO_RANDOMSEED 8703
#define QLVO_MIPSEARCH 8704 /* 1: every MIP by the library's own search; 0: only when it is needed (section 16) */
#define QLVO_BARITERLIMIT 8710 /* iterations of the interior point method */
/* Double controls */
#define QLVO_FEASTOL 7701
#define QLVO_OPTIMALITYTOL 7702
#define QLVO_MIPTOL 7703
#define QLVO_MIPRELSTOP 7704
#define QLVO_MIPABSSTOP 7705
#define QLVO_TIMELIMIT 7706 /* seconds; >= 1e20 means none */
#define QLVO_RELGAPNOTIFYTARGET 7707
#define QLVO_ABSGAPNOTIFYTARGET 7708
#define QLVO_ABSGAPNOTIFYOBJTARGET 7709
#define QLVO_ABSGAPNOTIFYBOUNDTARGET 7710
/* String controls */
#define QLVO_MPSRHSNAME 6001
/* Per-objective controls */
#define QLVO_OBJECTIVE_PRIORITY 20001 /* int */
#define QLVO_OBJECTIVE_WEIGHT 20002
#define QLVO_OBJECTIVE_ABSTOL 20003
#define QLVO_OBJECTIVE_RELTOL 20004
#define QLVO_OBJECTIVE_RHS 20005
/* Nonlinear ids (served by both handles) */
#define QSLP_ORIGINALROWS 11999      /* int64 attribute */
#define QSLP_ORIGINALCOLS 12000      /* int64 attribute */
#define QSLP_UFS 12007               /* attribute: user functions */
#define QSLP_HOSTCOL 12013           /* control: column receiving column-less nonlinear terms; -1 none */
#define QSLP_HOSTCOL_ALIAS 22013     /* control: alias of 12013 */
#define QSLP_COEFFICIENTS 12016      /* attribute */
#define QSLP_NONCONSTANTCOEFFS 12026 /* attribute */
#define QSLP_NLPSTATUS 12044         /* attribute: NLPStatus */
#define QSLP_SOLVERSTATE 12062       /* attribute: bit 0 constructed, bit 29 presolved */
#define QSLP_ITERLIMIT 12101         /* int control: iterations of a nonlinear solve; -1 automatic */
#define QSLP_OPTTOL 12102            /* double control: first-order tolerance of a local optimum */
#define QSLP_HESSIAN 12103           /* int control: second-order model; -1 automatic (below) */
#define QSLP_OBJSENSE 12146          /* double control: +1 / -1 */
#define QSLP_OBJVAL 12179            /* double attribute */
#define QSLP_AUTOREFORMULATE 12415   /* int control */
#define QSLP_POSTSOLVE 12420         /* int control "qslp_postsolve" */
#define QSLP_MAINPROB 12601          /* pointer attribute (QSLPgetptrattrib only) */

/* ------------------------------------------------------------------------------------------------ */
/* 1. Environment, messages, errors                                                                  */
/* ------------------------------------------------------------------------------------------------ */

/* Adds one level of the counted environment; returns 0 on every success (never 32). path may be NULL. */
QLVO_API int QLVO_CC QLVOinit(const char *path);
/* Drops one level; at level 0 global resources are released (deferred while a solve runs). */
QLVO_API int QLVO_CC QLVOfree(void);
/* 0: nonlinear part available (one level added); kQlvoNonlinearUnavailable when built without it. */
QLVO_API int QLVO_CC QSLPinit(void);
QLVO_API int QLVO_CC QSLPfree(void);
/* Text of the last failed QLVOinit (code 0 and "" when none); truncated to size-1 bytes + NUL. */
QLVO_API int QLVO_CC QLVOgetiniterror(int *code, char *buf, int size);
QLVO_API int QLVO_CC QLVO_ge_addcbmsghandler(QLVOmsghandler fn, void *userdata, int priority);
/* Removes the registration with exactly this (fn, userdata) pair; kQlvoErrNotFound if none. */
QLVO_API int QLVO_CC QLVO_ge_removecbmsghandler(QLVOmsghandler fn, void *userdata);
/* Whether the handlers registered with this (fn, userdata) pair are given the messages of problems (problems 1,
 * the default) or only those of the environment (0). A handler that takes none of a problem's messages is no
 * reader of its solver log (see QLVOsetcbmessagemuted). kQlvoErrNotFound if no handler matches. */
QLVO_API int QLVO_CC QLVO_ge_setcbmsghandlerproblems(QLVOmsghandler fn, void *userdata, int problems);
/* Global last error; len (may be NULL) receives the full text length. */
QLVO_API int QLVO_CC QLVO_ge_getlasterror(int *code, char *buf, int size, int *len);
QLVO_API int QLVO_CC QLVO_ge_setdebugmode(int mode);
QLVO_API int QLVO_CC QLVO_ge_getdebugmode(int *mode);
QLVO_API int QLVO_CC QLVO_ge_setcomputeallowed(int allow); /* 1, 0 or -1 */
QLVO_API int QLVO_CC QLVO_ge_getcomputeallowed(int *allow);
QLVO_API int QLVO_CC QLVO_ge_setarchconsistency(int consistent); /* 0 or 1 */
QLVO_API int QLVO_CC QLVO_ge_getarchconsistency(int *consistent);
/* Copies at most size-1 bytes and a NUL (the version has at most 16). Works before QLVOinit. */
QLVO_API int QLVO_CC QLVOgetversion(char *buf, int size);
QLVO_API int QLVO_CC QLVOgetversionnumbers(int *major, int *minor, int *build);
/* Copies at most size-1 bytes and a NUL (the banner has at most 512). */
QLVO_API int QLVO_CC QLVOgetbanner(char *buf, int size);
QLVO_API int QLVO_CC QLVOgetcheckedmode(int *mode);
QLVO_API int QLVO_CC QLVOsetcheckedmode(int mode);
/* Static type name: "QLVOprob", "QSLPprob", "QLVObranchobject". Never 1056; safe from any thread. */
QLVO_API int QLVO_CC QLVOgetobjecttypename(const QLVOobject_s *obj, const char **name);
/* Problem's last-error text (at most 511 bytes): at most size-1 bytes and a NUL. Allowed during a solve. */
QLVO_API int QLVO_CC QLVOgetlasterror(QLVOprob prob, char *buf, int size);
/* Same record as QLVOgetlasterror; code may be NULL. */
QLVO_API int QLVO_CC QSLPgetlasterror(QSLPprob nlp, int *code, char *buf, int size);
/* status 0 suppresses messages with that code for this problem; codes 1..9999 are accepted. */
QLVO_API int QLVO_CC QLVOsetmessagestatus(QLVOprob prob, int msgcode, int status);
QLVO_API int QLVO_CC QLVOgetmessagestatus(QLVOprob prob, int msgcode, int *status);
/* Appends every message of the problem to the file (one line each); "" stops. The file is opened at once
 * to check that it can be written. */
QLVO_API int QLVO_CC QLVOsetlogfile(QLVOprob prob, const char *filename);
/* QLVOaddcbmessage / QLVOremovecbmessage: section 15. */

/* ------------------------------------------------------------------------------------------------ */
/* 2. Problem lifecycle and whole-problem loads                                                     */
/* ------------------------------------------------------------------------------------------------ */

QLVO_API int QLVO_CC QLVOcreateprob(QLVOprob *prob);
QLVO_API int QLVO_CC QLVOdestroyprob(QLVOprob prob);
QLVO_API int QLVO_CC QSLPcreateprob(QSLPprob *nlp, QLVOprob *prob);
QLVO_API int QLVO_CC QSLPdestroyprob(QSLPprob nlp);
QLVO_API int QLVO_CC QLVOisprobinuse(QLVOprob prob, int *inuse);
QLVO_API int QLVO_CC QLVOsetprobname(QLVOprob prob, const char *name);
/* buf: at least QLVO_MAXPROBNAMELENGTH (1024) bytes. */
QLVO_API int QLVO_CC QLVOgetprobname(QLVOprob prob, char *buf);
QLVO_API int QLVO_CC QLVOcopyprob(QLVOprob dest, QLVOprob src, const char *name);
QLVO_API int QLVO_CC QSLPcopyprob(QSLPprob dest, QSLPprob src, const char *name);
/* Column-wise load replacing the whole model. With collen NULL start has ncols+1 entries. Absent rng:
 * no ranges; absent obj: zeros; absent lb/ub: 0 / +inf. */
QLVO_API int QLVO_CC QLVOloadlp(QLVOprob prob, const char *name, int ncols, int nrows, const char *rowtype,
                                const double *rhs, const double *rng, const double *obj, const int *start,
                                const int *collen, const int *rowind, const double *rowcoef, const double *lb,
                                const double *ub);
QLVO_API int QLVO_CC QLVOloadlp64(QLVOprob prob, const char *name, int ncols, int nrows, const char *rowtype,
                                  const double *rhs, const double *rng, const double *obj, const int64_t *start,
                                  const int *collen, const int *rowind, const double *rowcoef, const double *lb,
                                  const double *ub);
QLVO_API int QLVO_CC QLVOloadlp64_witharraysizes(QLVOprob prob, const char *name, int ncols, int nrows,
                                                 const char *rowtype, int64_t rowtype_n, const double *rhs,
                                                 int64_t rhs_n, const double *rng, int64_t rng_n, const double *obj,
                                                 int64_t obj_n, const int64_t *start, int64_t start_n,
                                                 const int *collen, int64_t collen_n, const int *rowind,
                                                 int64_t rowind_n, const double *rowcoef, int64_t rowcoef_n,
                                                 const double *lb, int64_t lb_n, const double *ub, int64_t ub_n);
/* Quadratic objective triplets, one per pair, objective convention (c x + 1/2 x'Qx). */
QLVO_API int QLVO_CC QLVOloadqp64(QLVOprob prob, const char *name, int ncols, int nrows, const char *rowtype,
                                  const double *rhs, const double *rng, const double *obj, const int64_t *start,
                                  const int *collen, const int *rowind, const double *rowcoef, const double *lb,
                                  const double *ub, int64_t nobjq, const int *objqcol1, const int *objqcol2,
                                  const double *objqcoef);
QLVO_API int QLVO_CC QLVOloadmip64(QLVOprob prob, const char *name, int ncols, int nrows, const char *rowtype,
                                   const double *rhs, const double *rng, const double *obj, const int64_t *start,
                                   const int *collen, const int *rowind, const double *rowcoef, const double *lb,
                                   const double *ub, int nentities, int nsets, const char *coltype, const int *entind,
                                   const double *limit, const char *settype, const int64_t *setstart, const int *setind,
                                   const double *refval);
QLVO_API int QLVO_CC QLVOloadmiqp64(QLVOprob prob, const char *name, int ncols, int nrows, const char *rowtype,
                                    const double *rhs, const double *rng, const double *obj, const int64_t *start,
                                    const int *collen, const int *rowind, const double *rowcoef, const double *lb,
                                    const double *ub, int64_t nobjq, const int *objqcol1, const int *objqcol2,
                                    const double *objqcoef, int nentities, int nsets, const char *coltype,
                                    const int *entind, const double *limit, const char *settype,
                                    const int64_t *setstart, const int *setind, const double *refval);
/* Quadratic rows: nrowqcoefs[k] triplets for row qrowind[k], row convention. */
QLVO_API int QLVO_CC QLVOloadqcqp64(QLVOprob prob, const char *name, int ncols, int nrows, const char *rowtype,
                                    const double *rhs, const double *rng, const double *obj, const int64_t *start,
                                    const int *collen, const int *rowind, const double *rowcoef, const double *lb,
                                    const double *ub, int64_t nobjq, const int *objqcol1, const int *objqcol2,
                                    const double *objqcoef, int nqrows, const int *qrowind, const int64_t *nrowqcoefs,
                                    const int *rowqcol1, const int *rowqcol2, const double *rowqcoef);
QLVO_API int QLVO_CC QLVOloadmiqcqp64(QLVOprob prob, const char *name, int ncols, int nrows, const char *rowtype,
                                      const double *rhs, const double *rng, const double *obj, const int64_t *start,
                                      const int *collen, const int *rowind, const double *rowcoef, const double *lb,
                                      const double *ub, int64_t nobjq, const int *objqcol1, const int *objqcol2,
                                      const double *objqcoef, int nqrows, const int *qrowind, const int64_t *nrowqcoefs,
                                      const int *rowqcol1, const int *rowqcol2, const double *rowqcoef, int nentities,
                                      int nsets, const char *coltype, const int *entind, const double *limit,
                                      const char *settype, const int64_t *setstart, const int *setind,
                                      const double *refval);
/* The loads with every array followed by its element count (absent array: NULL and 0). Each array is
 * checked against the count the load reads; start has ncols+1 entries without collen, ncols with it. */
#define QLVO_LOADLP_SIZED_PARAMS                                                                                      \
    QLVOprob prob, const char *name, int ncols, int nrows, const char *rowtype, int64_t rowtype_n, const double *rhs, \
        int64_t rhs_n, const double *rng, int64_t rng_n, const double *obj, int64_t obj_n, const int64_t *start,      \
        int64_t start_n, const int *collen, int64_t collen_n, const int *rowind, int64_t rowind_n,                    \
        const double *rowcoef, int64_t rowcoef_n, const double *lb, int64_t lb_n, const double *ub, int64_t ub_n
#define QLVO_LOADQP_SIZED_PARAMS                                                                     \
    int64_t nobjq, const int *objqcol1, int64_t objqcol1_n, const int *objqcol2, int64_t objqcol2_n, \
        const double *objqcoef, int64_t objqcoef_n
#define QLVO_LOADQC_SIZED_PARAMS                                                                                  \
    int nqrows, const int *qrowind, int64_t qrowind_n, const int64_t *nrowqcoefs, int64_t nrowqcoefs_n,           \
        const int *rowqcol1, int64_t rowqcol1_n, const int *rowqcol2, int64_t rowqcol2_n, const double *rowqcoef, \
        int64_t rowqcoef_n
#define QLVO_LOADMIP_SIZED_PARAMS                                                                              \
    int nentities, int nsets, const char *coltype, int64_t coltype_n, const int *entind, int64_t entind_n,     \
        const double *limit, int64_t limit_n, const char *settype, int64_t settype_n, const int64_t *setstart, \
        int64_t setstart_n, const int *setind, int64_t setind_n, const double *refval, int64_t refval_n
QLVO_API int QLVO_CC QLVOloadqp64_witharraysizes(QLVO_LOADLP_SIZED_PARAMS, QLVO_LOADQP_SIZED_PARAMS);
QLVO_API int QLVO_CC QLVOloadmip64_witharraysizes(QLVO_LOADLP_SIZED_PARAMS, QLVO_LOADMIP_SIZED_PARAMS);
QLVO_API int QLVO_CC QLVOloadmiqp64_witharraysizes(QLVO_LOADLP_SIZED_PARAMS, QLVO_LOADQP_SIZED_PARAMS,
                                                   QLVO_LOADMIP_SIZED_PARAMS);
QLVO_API int QLVO_CC QLVOloadqcqp64_witharraysizes(QLVO_LOADLP_SIZED_PARAMS, QLVO_LOADQP_SIZED_PARAMS,
                                                   QLVO_LOADQC_SIZED_PARAMS);
QLVO_API int QLVO_CC QLVOloadmiqcqp64_witharraysizes(QLVO_LOADLP_SIZED_PARAMS, QLVO_LOADQP_SIZED_PARAMS,
                                                     QLVO_LOADQC_SIZED_PARAMS, QLVO_LOADMIP_SIZED_PARAMS);

/* ------------------------------------------------------------------------------------------------ */
/* 3. Controls and attributes                                                                       */
/* ------------------------------------------------------------------------------------------------ */

/* Main list: ids[k], names[k], flags[k] from k = 0 until the first id 0. flags: kQlvoCalistControl for
 * controls; kQlvoCalistInt / kQlvoCalistDouble, neither = string. Arrays are static. */
QLVO_API int QLVO_CC QLVOgetcalist(QLVOprob prob, const int **ids, const char *const **names, const int **flags);
/* Nonlinear lists: entry 0 is a placeholder; the list ends at the first empty name. */
QLVO_API int QLVO_CC QSLPgetcalist(QSLPprob nlp, const int **ids, const char *const **names, const int **flags);
QLVO_API int QLVO_CC QSLPgetKTRcalist(QSLPprob nlp, const int **ids, const char *const **names, const int **flags);
/* flags: kQlvoCodeControl, kQlvoCodeTyped | kQlvoCodeInt/Double/String. Case-insensitive name. */
QLVO_API int QLVO_CC QSLPcontrolcode(int *code, const char *name, int *flags);
/* Every id with its name and type code (kQlvoCa*); the names array ends with a NULL name. */
QLVO_API int QLVO_CC QLVOgetcalist_d(const int **ids, const char *const **names, const int **types);

QLVO_API int QLVO_CC QLVOgetintcontrol(QLVOprob prob, int id, int *value);
QLVO_API int QLVO_CC QLVOgetintcontrol64(QLVOprob prob, int id, int64_t *value);
QLVO_API int QLVO_CC QLVOgetdblcontrol(QLVOprob prob, int id, double *value);
/* buf: at least 1024 bytes. */
QLVO_API int QLVO_CC QLVOgetstrcontrol(QLVOprob prob, int id, char *buf);
/* Copies at most size-1 bytes + NUL; len (may be NULL) receives the full length. */
QLVO_API int QLVO_CC QLVOgetstringcontrol(QLVOprob prob, int id, char *buf, int size, int *len);
QLVO_API int QLVO_CC QLVOsetintcontrol(QLVOprob prob, int id, int value);
QLVO_API int QLVO_CC QLVOsetintcontrol64(QLVOprob prob, int id, int64_t value);
QLVO_API int QLVO_CC QLVOsetdblcontrol(QLVOprob prob, int id, double value);
QLVO_API int QLVO_CC QLVOsetstrcontrol(QLVOprob prob, int id, const char *value);
QLVO_API int QLVO_CC QLVOgetintattrib(QLVOprob prob, int id, int *value);
QLVO_API int QLVO_CC QLVOgetintattrib64(QLVOprob prob, int id, int64_t *value);
QLVO_API int QLVO_CC QLVOgetdblattrib(QLVOprob prob, int id, double *value);
QLVO_API int QLVO_CC QLVOgetstringattrib(QLVOprob prob, int id, char *buf, int size, int *len);
/* Per-objective controls: 20001..20005 always; any other non-string control id answers the
 * problem-wide value unless an override was set for that objective. */
QLVO_API int QLVO_CC QLVOgetobjintcontrol(QLVOprob prob, int objidx, int id, int *value);
QLVO_API int QLVO_CC QLVOgetobjintcontrol64(QLVOprob prob, int objidx, int id, int64_t *value);
QLVO_API int QLVO_CC QLVOgetobjdblcontrol(QLVOprob prob, int objidx, int id, double *value);
QLVO_API int QLVO_CC QLVOsetobjintcontrol(QLVOprob prob, int objidx, int id, int value);
QLVO_API int QLVO_CC QLVOsetobjintcontrol64(QLVOprob prob, int objidx, int id, int64_t value);
QLVO_API int QLVO_CC QLVOsetobjdblcontrol(QLVOprob prob, int objidx, int id, double value);
/* Attributes of multi-objective solve number solveidx (0 <= solveidx < QLVO_SOLVEDOBJS):
 * QLVO_SOLVESTATUS, QLVO_SOLSTATUS, QLVO_LPSTATUS, QLVO_MIPSTATUS, QLVO_SIMPLEXITER, QLVO_NODES (int);
 * QLVO_OBJVAL (double). */
QLVO_API int QLVO_CC QLVOgetobjintattrib64(QLVOprob prob, int solveidx, int id, int64_t *value);
QLVO_API int QLVO_CC QLVOgetobjdblattrib(QLVOprob prob, int solveidx, int id, double *value);
/* Unknown name: id 0 and type kQlvoTypeNotDefined (status 0). type may be NULL. Case-insensitive. */
QLVO_API int QLVO_CC QLVOgetcontrolinfo(QLVOprob prob, const char *name, int *id, int *type);
QLVO_API int QLVO_CC QLVOgetattribinfo(QLVOprob prob, const char *name, int *id, int *type);
QLVO_API int QLVO_CC QLVOsetdefaultcontrol(QLVOprob prob, int id);
QLVO_API int QLVO_CC QLVOsetdefaults(QLVOprob prob);
QLVO_API int QLVO_CC QLVOcopycontrols(QLVOprob dest, QLVOprob src);
QLVO_API int QLVO_CC QLVOdumpcontrols(QLVOprob prob);

QLVO_API int QLVO_CC QSLPgetintcontrol(QSLPprob nlp, int id, int *value);
QLVO_API int QLVO_CC QSLPgetdblcontrol(QSLPprob nlp, int id, double *value);
QLVO_API int QLVO_CC QSLPgetstrcontrol(QSLPprob nlp, int id, char *buf); /* buf: 1024 bytes */
QLVO_API int QLVO_CC QSLPsetintcontrol(QSLPprob nlp, int id, int value);
QLVO_API int QLVO_CC QSLPsetdblcontrol(QSLPprob nlp, int id, double value);
QLVO_API int QLVO_CC QSLPsetstrcontrol(QSLPprob nlp, int id, const char *value);
QLVO_API int QLVO_CC QSLPgetintattrib(QSLPprob nlp, int id, int *value);
QLVO_API int QLVO_CC QSLPgetdblattrib(QSLPprob nlp, int id, double *value);
/* QSLP_MAINPROB: the main QLVOprob of the companion. */
QLVO_API int QLVO_CC QSLPgetptrattrib(QSLPprob nlp, int id, void **value);
QLVO_API int QLVO_CC QSLPcopycontrols(QSLPprob dest, QSLPprob src);

/* ------------------------------------------------------------------------------------------------ */
/* 4. Rows, columns, sets, coefficients, names                                                      */
/* ------------------------------------------------------------------------------------------------ */

/* Appends rows. start has nrows+1 entries (nrows entries are accepted: the end is ncoefs). rng is read
 * for 'R' rows only. Duplicate columns within a row are summed; explicit zeros are dropped. */
QLVO_API int QLVO_CC QLVOaddrows64(QLVOprob prob, int nrows, int64_t ncoefs, const char *rowtype, const double *rhs,
                                   const double *rng, const int64_t *start, const int *colind, const double *rowcoef);
QLVO_API int QLVO_CC QLVOaddrows64_witharraysizes(QLVOprob prob, int nrows, int64_t ncoefs, const char *rowtype,
                                                  int64_t rowtype_n, const double *rhs, int64_t rhs_n,
                                                  const double *rng, int64_t rng_n, const int64_t *start,
                                                  int64_t start_n, const int *colind, int64_t colind_n,
                                                  const double *rowcoef, int64_t rowcoef_n);
/* Appends continuous columns; objcoef NULL = 0, lb NULL = 0, ub NULL = +inf; start NULL allowed when
 * ncoefs is 0; start has ncols+1 (or ncols) entries. */
QLVO_API int QLVO_CC QLVOaddcols(QLVOprob prob, int ncols, int ncoefs, const double *objcoef, const int *start,
                                 const int *rowind, const double *rowcoef, const double *lb, const double *ub);
QLVO_API int QLVO_CC QLVOaddcols64(QLVOprob prob, int ncols, int64_t ncoefs, const double *objcoef,
                                   const int64_t *start, const int *rowind, const double *rowcoef, const double *lb,
                                   const double *ub);
QLVO_API int QLVO_CC QLVOaddcols64_witharraysizes(QLVOprob prob, int ncols, int64_t ncoefs, const double *objcoef,
                                                  int64_t objcoef_n, const int64_t *start, int64_t start_n,
                                                  const int *rowind, int64_t rowind_n, const double *rowcoef,
                                                  int64_t rowcoef_n, const double *lb, int64_t lb_n, const double *ub,
                                                  int64_t ub_n);
/* Appends ncols columns without coefficients, all of type coltype (C B I S R P) with the bounds
 * [lb, ub] (for B clamped to [0, 1], as QLVOchgcoltype does) and, for S R P, the limit. names: NULL,
 * or ncols NUL-ended names back to back. first (may be NULL) receives the index of the first new
 * column. All or nothing. */
QLVO_API int QLVO_CC QLVOaddtypedcols(QLVOprob prob, int ncols, char coltype, double lb, double ub, double limit,
                                      const char *names, int *first);
/* The same for the items of a grid of ndims extents, each column named after prefix and its position as
 * QLVOaddgridnames names it ("x(0,0)", "x(0,1)", ...). All or nothing. */
QLVO_API int QLVO_CC QLVOaddgridcols(QLVOprob prob, char coltype, double lb, double ub, double limit,
                                     const char *prefix, int ndims, const int64_t *extents, int *first);
/* Appends sets of type '1' or '2'. start has nsets (closing entry implied by nmembers) or nsets+1
 * entries. Members are kept ordered by reference value; equal reference values in a set are refused. */
QLVO_API int QLVO_CC QLVOaddsets(QLVOprob prob, int nsets, int nmembers, const char *settype, const int *start,
                                 const int *colind, const double *refval);
QLVO_API int QLVO_CC QLVOaddsets64(QLVOprob prob, int nsets, int64_t nmembers, const char *settype,
                                   const int64_t *start, const int *colind, const double *refval);
QLVO_API int QLVO_CC QLVOaddsets64_witharraysizes(QLVOprob prob, int nsets, int64_t nmembers, const char *settype,
                                                  int64_t settype_n, const int64_t *start, int64_t start_n,
                                                  const int *colind, int64_t colind_n, const double *refval,
                                                  int64_t refval_n);
/* Deletions renumber the survivors contiguously; duplicate indices are ignored. */
QLVO_API int QLVO_CC QLVOdelrows(QLVOprob prob, int n, const int *rowind);
QLVO_API int QLVO_CC QLVOdelrows_witharraysizes(QLVOprob prob, int n, const int *rowind, int64_t rowind_n);
/* A column used by an indicator is refused. */
QLVO_API int QLVO_CC QLVOdelcols(QLVOprob prob, int n, const int *colind);
QLVO_API int QLVO_CC QLVOdelcols_witharraysizes(QLVOprob prob, int n, const int *colind, int64_t colind_n);
QLVO_API int QLVO_CC QLVOdelsets(QLVOprob prob, int n, const int *setind);
QLVO_API int QLVO_CC QLVOdelsets_witharraysizes(QLVOprob prob, int n, const int *setind, int64_t setind_n);
/* Types 'C' 'B' 'I' 'S' 'R' 'P'; 'B' clamps the bounds to [0,1]. */
QLVO_API int QLVO_CC QLVOchgcoltype(QLVOprob prob, int n, const int *colind, const char *coltype);
QLVO_API int QLVO_CC QLVOchgcoltype_witharraysizes(QLVOprob prob, int n, const int *colind, int64_t colind_n,
                                                   const char *coltype, int64_t coltype_n);
/* Bound types 'L' 'U' 'B'. */
QLVO_API int QLVO_CC QLVOchgbounds(QLVOprob prob, int n, const int *colind, const char *bndtype, const double *bndval);
QLVO_API int QLVO_CC QLVOchgbounds_witharraysizes(QLVOprob prob, int n, const int *colind, int64_t colind_n,
                                                  const char *bndtype, int64_t bndtype_n, const double *bndval,
                                                  int64_t bndval_n);
/* Threshold of 'S'/'R' columns, integer limit of 'P' columns. */
QLVO_API int QLVO_CC QLVOchgglblimit(QLVOprob prob, int n, const int *colind, const double *limit);
QLVO_API int QLVO_CC QLVOchgglblimit_witharraysizes(QLVOprob prob, int n, const int *colind, int64_t colind_n,
                                                    const double *limit, int64_t limit_n);
QLVO_API int QLVO_CC QLVOchgrhs(QLVOprob prob, int n, const int *rowind, const double *rhs);
QLVO_API int QLVO_CC QLVOchgrhs_witharraysizes(QLVOprob prob, int n, const int *rowind, int64_t rowind_n,
                                               const double *rhs, int64_t rhs_n);
/* A range r >= 0 makes the row 'R' with activity in [rhs - r, rhs]; r < 0 is refused. */
QLVO_API int QLVO_CC QLVOchgrhsrange(QLVOprob prob, int n, const int *rowind, const double *rng);
QLVO_API int QLVO_CC QLVOchgrhsrange_witharraysizes(QLVOprob prob, int n, const int *rowind, int64_t rowind_n,
                                                    const double *rng, int64_t rng_n);
/* The lower side of ranged rows exactly: row rowind[k] (of type 'R') takes activities in [lower[k], rhs]
 * (a side given as such, not rhs - range rounded); its range becomes rhs - lower. A row of another
 * type, a NaN, or a lower side above the rhs is refused. */
QLVO_API int QLVO_CC QLVOchgrowlower(QLVOprob prob, int n, const int *rowind, const double *lower);
/* The lower sides of rows first..last: a ranged row's as kept, the rhs of 'G' and 'E' rows, -1e20 else. */
QLVO_API int QLVO_CC QLVOgetrowlower(QLVOprob prob, double *lower, int first, int last);
QLVO_API int QLVO_CC QLVOchgrowtype(QLVOprob prob, int n, const int *rowind, const char *rowtype);
QLVO_API int QLVO_CC QLVOchgrowtype_witharraysizes(QLVOprob prob, int n, const int *rowind, int64_t rowind_n,
                                                   const char *rowtype, int64_t rowtype_n);
/* A value of 0 removes the entry. */
QLVO_API int QLVO_CC QLVOchgcoef(QLVOprob prob, int row, int col, double coef);
QLVO_API int QLVO_CC QLVOchgmcoef(QLVOprob prob, int n, const int *rowind, const int *colind, const double *coef);
QLVO_API int QLVO_CC QLVOchgmcoef64_witharraysizes(QLVOprob prob, int64_t n, const int *rowind, int64_t rowind_n,
                                                   const int *colind, int64_t colind_n, const double *coef,
                                                   int64_t coef_n);
QLVO_API int QLVO_CC QLVOgetcoef(QLVOprob prob, int row, int col, double *coef);
/* Two-call; start has last-first+2 entries; entries sorted by column. */
QLVO_API int QLVO_CC QLVOgetrows(QLVOprob prob, int *start, int *colind, double *coef, int maxcoefs, int *ncoefs,
                                 int first, int last);
QLVO_API int QLVO_CC QLVOgetrows64(QLVOprob prob, int64_t *start, int *colind, double *coef, int64_t maxcoefs,
                                   int64_t *ncoefs, int first, int last);
QLVO_API int QLVO_CC QLVOgetrows64_witharraysizes(QLVOprob prob, int64_t *start, int64_t start_n, int *colind,
                                                  int64_t colind_n, double *coef, int64_t coef_n, int64_t maxcoefs,
                                                  int64_t *ncoefs, int first, int last);
QLVO_API int QLVO_CC QLVOgetcols64(QLVOprob prob, int64_t *start, int *rowind, double *coef, int64_t maxcoefs,
                                   int64_t *ncoefs, int first, int last);
QLVO_API int QLVO_CC QLVOgetcols64_witharraysizes(QLVOprob prob, int64_t *start, int64_t start_n, int *rowind,
                                                  int64_t rowind_n, double *coef, int64_t coef_n, int64_t maxcoefs,
                                                  int64_t *ncoefs, int first, int last);
QLVO_API int QLVO_CC QLVOgetrowtype(QLVOprob prob, char *rowtype, int first, int last);
QLVO_API int QLVO_CC QLVOgetrowtype_witharraysizes(QLVOprob prob, char *rowtype, int64_t rowtype_n, int first,
                                                   int last);
QLVO_API int QLVO_CC QLVOgetcoltype(QLVOprob prob, char *coltype, int first, int last);
QLVO_API int QLVO_CC QLVOgetcoltype_witharraysizes(QLVOprob prob, char *coltype, int64_t coltype_n, int first,
                                                   int last);
QLVO_API int QLVO_CC QLVOgetlb(QLVOprob prob, double *lb, int first, int last);
QLVO_API int QLVO_CC QLVOgetlb_witharraysizes(QLVOprob prob, double *lb, int64_t lb_n, int first, int last);
QLVO_API int QLVO_CC QLVOgetub(QLVOprob prob, double *ub, int first, int last);
QLVO_API int QLVO_CC QLVOgetub_witharraysizes(QLVOprob prob, double *ub, int64_t ub_n, int first, int last);
QLVO_API int QLVO_CC QLVOgetrhs(QLVOprob prob, double *rhs, int first, int last);
QLVO_API int QLVO_CC QLVOgetrhs_witharraysizes(QLVOprob prob, double *rhs, int64_t rhs_n, int first, int last);
/* Range of 'R' rows; 0 for 'L' 'G' 'E', 1e20 for 'N'. */
QLVO_API int QLVO_CC QLVOgetrhsrange(QLVOprob prob, double *rng, int first, int last);
QLVO_API int QLVO_CC QLVOgetrhsrange_witharraysizes(QLVOprob prob, double *rng, int64_t rng_n, int first, int last);
/* kQlvoRow* bits per row. */
QLVO_API int QLVO_CC QLVOgetrowflags_witharraysizes(QLVOprob prob, int *flags, int64_t flags_n, int first, int last);
/* Only kQlvoRowDelayed and kQlvoRowModelCut can be cleared. */
QLVO_API int QLVO_CC QLVOclearrowflags_witharraysizes(QLVOprob prob, const int *flags, int64_t flags_n, int first,
                                                      int last);
/* Two-call: entities ('B' 'I' 'P' 'S' 'R' columns) with limits, then sets (start has nsets+1). */
QLVO_API int QLVO_CC QLVOgetmipentities64(QLVOprob prob, int *nentities, int *nsets, char *coltype, int *colind,
                                          double *limit, char *settype, int64_t *start, int *setcols, double *refval);
QLVO_API int QLVO_CC QLVOgetmipentities64_witharraysizes(QLVOprob prob, int *nentities, int *nsets, char *coltype,
                                                         int64_t coltype_n, int *colind, int64_t colind_n,
                                                         double *limit, int64_t limit_n, char *settype,
                                                         int64_t settype_n, int64_t *start, int64_t start_n,
                                                         int *setcols, int64_t setcols_n, double *refval,
                                                         int64_t refval_n);
QLVO_API int QLVO_CC QLVOloadsecurevecs(QLVOprob prob, int nrows, int ncols, const int *rowind, const int *colind);
QLVO_API int QLVO_CC QLVOloadsecurevecs_witharraysizes(QLVOprob prob, int nrows, int ncols, const int *rowind,
                                                       int64_t rowind_n, const int *colind, int64_t colind_n);
/* Fixes MIP entities at their values in the current solution (bit 0 of options: round first). */
QLVO_API int QLVO_CC QLVOfixmipentities(QLVOprob prob, int options);
/* Names a contiguous range of name space type (1..7): names are NUL-terminated and concatenated. */
QLVO_API int QLVO_CC QLVOaddnames(QLVOprob prob, int type, const char *names, int first, int last);
QLVO_API int QLVO_CC QLVOaddnames_witharraysizes(QLVOprob prob, int type, const char *names, int64_t names_n,
                                                 int64_t nnames, int first, int last);
/* Names the items first, first+1, ... of name space type (1..7) "prefix(i1,...,ik)" for the positions
 * (i1, ..., ik) of a grid of ndims extents, the last position moving fastest (extents {2, 3}: "x(0,0)",
 * "x(0,1)", "x(0,2)", "x(1,0)", ...). All or nothing; names over QLVO_MAXNAMELEN are refused. */
QLVO_API int QLVO_CC QLVOaddgridnames(QLVOprob prob, int type, const char *prefix, int ndims, const int64_t *extents,
                                      int first);
QLVO_API int QLVO_CC QLVOaddsetnames(QLVOprob prob, const char *names, int first, int last);
/* NUL-separated names of the range; each name takes at most QLVO_MAXNAMELEN + 1 bytes. Unnamed items
 * answer their default name ("R<i>", "C<j>", "S<k>", "PWL<k>", "GC<k>", "OBJ<k>", "UF<k>"). */
QLVO_API int QLVO_CC QLVOgetnames(QLVOprob prob, int type, char *names, int first, int last);
/* Copies the name when it fits in size bytes; needed always receives the size needed, NUL included. */
QLVO_API int QLVO_CC QLVOgetnamesafe(QLVOprob prob, int type, int index, char *buf, int size, int *needed);
/* Two-call: buf NULL / size 0 answers the required length in bytes (all names with their NULs). */
QLVO_API int QLVO_CC QLVOgetnamelist(QLVOprob prob, int type, char *buf, int size, int *required, int first, int last);
QLVO_API int QLVO_CC QLVOgetnamelist_witharraysizes(QLVOprob prob, int type, char *buf, int64_t buf_n, int64_t nnames,
                                                    int size, int *required, int first, int last);
/* Unknown name: status 0 and index -1. Duplicates resolve to the lowest index. Case-sensitive. */
QLVO_API int QLVO_CC QLVOgetindex(QLVOprob prob, int type, const char *name, int *index);

/* ------------------------------------------------------------------------------------------------ */
/* 5. Quadratic objective and quadratic rows                                                        */
/* ------------------------------------------------------------------------------------------------ */
/* Objective: c x + 1/2 x'Qx; QLVOgetqobj of 3 x1^2 gives 6. Rows: sum Q_ii x_i^2 + sum_{i<j} 2 Q_ij x_i x_j,
 * each pair given once (the stored off-diagonal value is half the product coefficient). */

QLVO_API int QLVO_CC QLVOaddqmatrix64(QLVOprob prob, int row, int64_t ncoefs, const int *col1, const int *col2,
                                      const double *coef);
QLVO_API int QLVO_CC QLVOaddqmatrix64_witharraysizes(QLVOprob prob, int row, int64_t ncoefs, const int *col1,
                                                     int64_t col1_n, const int *col2, int64_t col2_n,
                                                     const double *coef, int64_t coef_n);
/* row -1: the objective's Q. */
/* Sums entries start[k]..start[k+1]-1 into the quadratic part of rows[k], k < nrows, as
   QLVOaddqmatrix64 row by row; every row and entry is checked before any row changes. */
QLVO_API int QLVO_CC QLVOaddqmatrices64(QLVOprob prob, int nrows, const int *rows, const int64_t *start,
                                        const int *col1, const int *col2, const double *coef);
QLVO_API int QLVO_CC QLVOdelqmatrix(QLVOprob prob, int row);
QLVO_API int QLVO_CC QLVOchgqrowcoeff(QLVOprob prob, int row, int col1, int col2, double coef);
QLVO_API int QLVO_CC QLVOgetqrowcoeff(QLVOprob prob, int row, int col1, int col2, double *coef);
/* Two-call; the row's Q column-wise (lower triangle) over columns first..last. */
QLVO_API int QLVO_CC QLVOgetqrowqmatrix(QLVOprob prob, int row, int *start, int *colind, double *coef, int maxcoefs,
                                        int *ncoefs, int first, int last);
QLVO_API int QLVO_CC QLVOgetqrowqmatrix_witharraysizes(QLVOprob prob, int row, int *start, int64_t start_n, int *colind,
                                                       int64_t colind_n, double *coef, int64_t coef_n, int maxcoefs,
                                                       int *ncoefs, int first, int last);
/* Two-call; each pair once (col1 <= col2); row -1 gives the objective's Q. */
QLVO_API int QLVO_CC QLVOgetqrowqmatrixtriplets(QLVOprob prob, int row, int *nqelem, int *col1, int *col2,
                                                double *coef);
QLVO_API int QLVO_CC QLVOgetqrowqmatrixtriplets_witharraysizes(QLVOprob prob, int row, int *nqelem, int *col1,
                                                               int64_t col1_n, int *col2, int64_t col2_n, double *coef,
                                                               int64_t coef_n);
QLVO_API int QLVO_CC QLVOgetqrows(QLVOprob prob, int *nqrows, int *qrows);
QLVO_API int QLVO_CC QLVOgetqrows_witharraysizes(QLVOprob prob, int *nqrows, int *qrows, int64_t qrows_n);
QLVO_API int QLVO_CC QLVOchgqobj(QLVOprob prob, int col1, int col2, double coef);
QLVO_API int QLVO_CC QLVOchgmqobj(QLVOprob prob, int n, const int *col1, const int *col2, const double *coef);
QLVO_API int QLVO_CC QLVOchgmqobj64(QLVOprob prob, int64_t n, const int *col1, const int *col2, const double *coef);
QLVO_API int QLVO_CC QLVOchgmqobj64_witharraysizes(QLVOprob prob, int64_t n, const int *col1, int64_t col1_n,
                                                   const int *col2, int64_t col2_n, const double *coef, int64_t coef_n);
QLVO_API int QLVO_CC QLVOgetqobj(QLVOprob prob, int col1, int col2, double *coef);
/* Two-call; lower triangle per column; start has last-first+2 entries. */
QLVO_API int QLVO_CC QLVOgetmqobj(QLVOprob prob, int *start, int *colind, double *coef, int maxcoefs, int *ncoefs,
                                  int first, int last);
QLVO_API int QLVO_CC QLVOgetmqobj64(QLVOprob prob, int64_t *start, int *colind, double *coef, int64_t maxcoefs,
                                    int64_t *ncoefs, int first, int last);
QLVO_API int QLVO_CC QLVOgetmqobj64_witharraysizes(QLVOprob prob, int64_t *start, int64_t start_n, int *colind,
                                                   int64_t colind_n, double *coef, int64_t coef_n, int64_t maxcoefs,
                                                   int64_t *ncoefs, int first, int last);

/* ------------------------------------------------------------------------------------------------ */
/* 6. Indicators                                                                                    */
/* ------------------------------------------------------------------------------------------------ */

/* complement 1: row active when the column is 1; -1: when it is 0; 0: no longer an indicator. */
QLVO_API int QLVO_CC QLVOsetindicators(QLVOprob prob, int n, const int *rowind, const int *colind,
                                       const int *complement);
QLVO_API int QLVO_CC QLVOsetindicators_witharraysizes(QLVOprob prob, int n, const int *rowind, int64_t rowind_n,
                                                      const int *colind, int64_t colind_n, const int *complement,
                                                      int64_t complement_n);
QLVO_API int QLVO_CC QLVOdelindicators(QLVOprob prob, int first, int last);
/* complement 0 for ordinary rows (their column entry is -1). Either array may be NULL. */
QLVO_API int QLVO_CC QLVOgetindicators(QLVOprob prob, int *colind, int *complement, int first, int last);
QLVO_API int QLVO_CC QLVOgetindicators_witharraysizes(QLVOprob prob, int *colind, int64_t colind_n, int *complement,
                                                      int64_t complement_n, int first, int last);

/* Piecewise-linear constraints: resultant[k] = f(colind[k]), f linear between consecutive breakpoints
 * (xval, yval) [start[k], start[k+1]) (no closing entry: the last ends at npoints). x values must not
 * decrease; two equal x values make a jump (at that x the resultant may take either value). Beyond the
 * first and last breakpoints f goes on along its first and last pieces (flat for a single point).
 * Solved as a mixed-integer encoding (one binary per piece); where the column's bounds reach beyond
 * the breakpoints they must be finite, or the solve fails with kQlvoErrNotSupported naming the
 * constraint. Columns they use cannot be deleted. Names: name space kQlvoNamesPwl. */
QLVO_API int QLVO_CC QLVOaddpwlcons64(QLVOprob prob, int npwl, int64_t npoints, const int *colind, const int *resultant,
                                      const int64_t *start, const double *xval, const double *yval);
QLVO_API int QLVO_CC QLVOaddpwlcons64_witharraysizes(QLVOprob prob, int npwl, int64_t npoints, const int *colind,
                                                     int64_t colind_n, const int *resultant, int64_t resultant_n,
                                                     const int64_t *start, int64_t start_n, const double *xval,
                                                     int64_t xval_n, const double *yval, int64_t yval_n);
/* Deletions renumber the rest; duplicate indices are ignored. */
QLVO_API int QLVO_CC QLVOdelpwlcons(QLVOprob prob, int n, const int *pwlind);
QLVO_API int QLVO_CC QLVOdelpwlcons_witharraysizes(QLVOprob prob, int n, const int *pwlind, int64_t pwlind_n);
/* Two-call over first..last: start has last-first+2 entries; points are written when maxpoints > 0. */
QLVO_API int QLVO_CC QLVOgetpwlcons64_witharraysizes(QLVOprob prob, int *colind, int64_t colind_n, int *resultant,
                                                     int64_t resultant_n, int64_t *start, int64_t start_n, double *xval,
                                                     int64_t xval_n, double *yval, int64_t yval_n, int64_t maxpoints,
                                                     int64_t *npoints, int first, int last);
/* General constraints: resultant = f(columns, values) with f by contype: 0 max, 1 min (of the columns
 * and values), 2 and, 3 or (of binary columns, values count as 0 / nonzero), 4 abs (of exactly one
 * column). colstart / valstart have one entry per constraint (no closing entry); valstart may be NULL
 * when nvals is 0. Solved by mixed-integer encodings: max / min need finite bounds on their columns
 * and abs on its column (else kQlvoErrNotSupported naming the constraint at the solve); and / or need
 * binary columns and resultant. Name space kQlvoNamesGencons. */
QLVO_API int QLVO_CC QLVOaddgencons64(QLVOprob prob, int ngc, int64_t ncols, int64_t nvals, const int *contype,
                                      const int *resultant, const int64_t *colstart, const int *colind,
                                      const int64_t *valstart, const double *val);
QLVO_API int QLVO_CC QLVOaddgencons64_witharraysizes(QLVOprob prob, int ngc, int64_t ncols, int64_t nvals,
                                                     const int *contype, int64_t contype_n, const int *resultant,
                                                     int64_t resultant_n, const int64_t *colstart, int64_t colstart_n,
                                                     const int *colind, int64_t colind_n, const int64_t *valstart,
                                                     int64_t valstart_n, const double *val, int64_t val_n);
QLVO_API int QLVO_CC QLVOdelgencons(QLVOprob prob, int n, const int *gencons);
QLVO_API int QLVO_CC QLVOdelgencons_witharraysizes(QLVOprob prob, int n, const int *gencons, int64_t gencons_n);
/* Two-call over first..last; columns / values are written when colcap / valcap > 0. */
QLVO_API int QLVO_CC QLVOgetgencons64_witharraysizes(QLVOprob prob, int *contype, int64_t contype_n, int *resultant,
                                                     int64_t resultant_n, int64_t *colstart, int64_t colstart_n,
                                                     int *colind, int64_t colind_n, int64_t colcap, int64_t *ncols,
                                                     int64_t *valstart, int64_t valstart_n, double *val, int64_t val_n,
                                                     int64_t valcap, int64_t *nvals, int first, int last);

/* Branching directives: colind[k] >= 0 is a column, -(k+1) is set k. priority 0..1000, dir 'U' 'D' 'N',
 * pseudo costs; each optional array may be NULL (the entry keeps its earlier value or its default 0,
 * 'N', 0, 0). HiGHS takes no directives: they are kept, reported, written and restored, and leave the
 * optimum as it is. The presolve directives are a second set kept alike. */
QLVO_API int QLVO_CC QLVOloaddirs(QLVOprob prob, int n, const int *colind, const int *priority, const char *dir,
                                  const double *uppseudo, const double *downpseudo);
QLVO_API int QLVO_CC QLVOloaddirs_witharraysizes(QLVOprob prob, int n, const int *colind, int64_t colind_n,
                                                 const int *priority, int64_t priority_n, const char *dir,
                                                 int64_t dir_n, const double *uppseudo, int64_t uppseudo_n,
                                                 const double *downpseudo, int64_t downpseudo_n);
QLVO_API int QLVO_CC QLVOloadpresolvedirs(QLVOprob prob, int n, const int *colind, const int *priority, const char *dir,
                                          const double *uppseudo, const double *downpseudo);
QLVO_API int QLVO_CC QLVOloadpresolvedirs_witharraysizes(QLVOprob prob, int n, const int *colind, int64_t colind_n,
                                                         const int *priority, int64_t priority_n, const char *dir,
                                                         int64_t dir_n, const double *uppseudo, int64_t uppseudo_n,
                                                         const double *downpseudo, int64_t downpseudo_n);
/* dir: 0 or 1 per entry; NULL: 1 for every listed entry. */
QLVO_API int QLVO_CC QLVOloadbranchdirs_witharraysizes(QLVOprob prob, int n, const int *colind, int64_t colind_n,
                                                       const int *dir, int64_t dir_n);
/* Two-call: with NULL arrays only *ndir is set; entries in index order (sets first). */
QLVO_API int QLVO_CC QLVOgetdirs_witharraysizes(QLVOprob prob, int *ndir, int *indices, int64_t indices_n, int *prios,
                                                int64_t prios_n, char *branchdirs, int64_t branchdirs_n,
                                                double *uppseudo, int64_t uppseudo_n, double *downpseudo,
                                                int64_t downpseudo_n);
/* Directive files (filename NULL or "": the problem's name + ".dir"). Text lines "M row" (model cut),
 * "L row" (delayed row), "C|S item priority direction uppseudo downpseudo" ("#k" for an item written
 * by number), '*' comments, a closing "END". Reading replaces the directives and the row marks; a
 * failed read leaves them unchanged. */
QLVO_API int QLVO_CC QLVOreaddirs(QLVOprob prob, const char *filename);
QLVO_API int QLVO_CC QLVOwritedirs(QLVOprob prob, const char *filename);
/* Marks rows as model cuts / delayed rows (kQlvoRowModelCut / kQlvoRowDelayed). Both stay ordinary
 * rows of the solved model, which gives the same optimum. */
QLVO_API int QLVO_CC QLVOloadmodelcuts(QLVOprob prob, int n, const int *rowind);
QLVO_API int QLVO_CC QLVOloadmodelcuts_witharraysizes(QLVOprob prob, int n, const int *rowind, int64_t rowind_n);
QLVO_API int QLVO_CC QLVOloaddelayedrows(QLVOprob prob, int n, const int *rowind);
QLVO_API int QLVO_CC QLVOloaddelayedrows_witharraysizes(QLVOprob prob, int n, const int *rowind, int64_t rowind_n);
/* Power-of-two scale exponents (-64..64) of every row / column (either may be NULL). They are kept;
 * results are always reported unscaled, so they change no answer. */
QLVO_API int QLVO_CC QLVOscale_witharraysizes(QLVOprob prob, const int *rowscale, int64_t rowscale_n,
                                              const int *colscale, int64_t colscale_n);

/* ------------------------------------------------------------------------------------------------ */
/* 7. Objectives                                                                                    */
/* ------------------------------------------------------------------------------------------------ */

/* Column -1 holds the negated objective constant. */
QLVO_API int QLVO_CC QLVOchgobj(QLVOprob prob, int n, const int *colind, const double *objcoef);
QLVO_API int QLVO_CC QLVOchgobj_witharraysizes(QLVOprob prob, int n, const int *colind, int64_t colind_n,
                                               const double *objcoef, int64_t objcoef_n);
QLVO_API int QLVO_CC QLVOgetobj(QLVOprob prob, double *obj, int first, int last);
QLVO_API int QLVO_CC QLVOgetobj_witharraysizes(QLVOprob prob, double *obj, int64_t obj_n, int first, int last);
/* An objidx beyond the existing objectives adds objectives up to it. */
QLVO_API int QLVO_CC QLVOchgobjn(QLVOprob prob, int objidx, int n, const int *colind, const double *objcoef);
QLVO_API int QLVO_CC QLVOchgobjn_witharraysizes(QLVOprob prob, int objidx, int n, const int *colind, int64_t colind_n,
                                                const double *objcoef, int64_t objcoef_n);
QLVO_API int QLVO_CC QLVOgetobjn(QLVOprob prob, int objidx, double *obj, int first, int last);
QLVO_API int QLVO_CC QLVOgetobjn_witharraysizes(QLVOprob prob, int objidx, double *obj, int64_t obj_n, int first,
                                                int last);
QLVO_API int QLVO_CC QLVOaddobj(QLVOprob prob, int n, const int *colind, const double *objcoef, int priority,
                                double weight);
QLVO_API int QLVO_CC QLVOaddobj_witharraysizes(QLVOprob prob, int n, const int *colind, int64_t colind_n,
                                               const double *objcoef, int64_t objcoef_n, int priority, double weight);
QLVO_API int QLVO_CC QLVOdelobj(QLVOprob prob, int objidx);
/* 1 minimise, -1 maximise. */
QLVO_API int QLVO_CC QLVOchgobjsense(QLVOprob prob, int sense);

/* ------------------------------------------------------------------------------------------------ */
/* 8. Solving                                                                                       */
/* ------------------------------------------------------------------------------------------------ */
/* Flag letters: 'd' dual simplex, 'p' primal simplex, 'b' barrier, 'n' network (= dual simplex);
 * QLVOoptimize also 'l' (solve the LP relaxation only). Unknown letters are refused.
 * A solve interrupted (QLVOinterrupt, SIGINT, limits) returns 0 and keeps its best solution; the reason
 * is attribute QLVO_STOPSTATUS. */
QLVO_API int QLVO_CC QLVOoptimize(QLVOprob prob, const char *flags, int *solvestatus, int *solstatus);
/* With MIP entities present: solves the LP relaxation. */
QLVO_API int QLVO_CC QLVOlpoptimize(QLVOprob prob, const char *flags);
QLVO_API int QLVO_CC QLVOmipoptimize(QLVOprob prob, const char *flags);
/* status: 0 crossover done, 1 not performed (no solution). */
QLVO_API int QLVO_CC QLVOcrossoverlpsol(QLVOprob prob, int *status);
QLVO_API int QLVO_CC QLVOpostsolve(QLVOprob prob);
/* Any thread, any time, never 1056. */
QLVO_API int QLVO_CC QLVOinterrupt(QLVOprob prob, int reason);
QLVO_API int QLVO_CC QSLPinterrupt(QSLPprob nlp, int reason);
/* SIGINT bracket for a caller around its long calls (the solves take the same ownership themselves).
 * Between begin and end the library's handler owns SIGINT: a signal stops the solves running then,
 * and one that arrives while no solve runs is reported by the outermost end in *pending (which also
 * restores the disposition begin found). Brackets nest, process-wide. */
QLVO_API int QLVO_CC QLVO_ge_sigintbegin(void);
QLVO_API int QLVO_CC QLVO_ge_sigintend(int *pending);
/* answer: 1 (restart requests are always denied). */
QLVO_API int QLVO_CC QLVOtriggerrestart(QLVOprob prob, int *answer);
/* status: 0 accepted as a start for the next MIP solve, -1 rejected (bounds, integrality, rows). */
QLVO_API int QLVO_CC QLVOloadmipsol(QLVOprob prob, const double *x, int *status);
QLVO_API int QLVO_CC QLVOloadmipsol_witharraysizes(QLVOprob prob, const double *x, int64_t x_n, int *status);
/* Partial (colind given) or full (colind NULL) start; name may be NULL. */
QLVO_API int QLVO_CC QLVOaddmipsol(QLVOprob prob, int nvals, const double *solval, const int *colind, const char *name);
QLVO_API int QLVO_CC QLVOaddmipsol_witharraysizes(QLVOprob prob, int nvals, const double *solval, int64_t solval_n,
                                                  const int *colind, int64_t colind_n, const char *name);
/* The vectors become the current solution; status 0 loaded. */
QLVO_API int QLVO_CC QLVOloadlpsol(QLVOprob prob, const double *x, const double *slack, const double *duals,
                                   const double *djs, int *status);
QLVO_API int QLVO_CC QLVOloadlpsol_witharraysizes(QLVOprob prob, const double *x, int64_t x_n, const double *slack,
                                                  int64_t slack_n, const double *duals, int64_t duals_n,
                                                  const double *djs, int64_t djs_n, int *status);

/* ------------------------------------------------------------------------------------------------ */
/* 9. Solutions                                                                                     */
/* ------------------------------------------------------------------------------------------------ */
/* Signs: slack_i = rhs_i - activity_i; dual_i = d(objective)/d(rhs_i) (y' = c_B' B^-1, for min and max);
 * reduced cost d_j = c_j - sum_i a_ij y_i. Duals and reduced costs are not available after a MIP.
 * status: kQlvoSolAvail* (0 none, 1 proven optimal, 2 feasible). The four status getters never wait for
 * a running solve and answer status 0 while one runs on another thread. */
QLVO_API int QLVO_CC QLVOgetsolution(QLVOprob prob, int *status, double *x, int first, int last);
QLVO_API int QLVO_CC QLVOgetslacks(QLVOprob prob, int *status, double *slack, int first, int last);
QLVO_API int QLVO_CC QLVOgetduals(QLVOprob prob, int *status, double *duals, int first, int last);
QLVO_API int QLVO_CC QLVOgetredcosts(QLVOprob prob, int *status, double *djs, int first, int last);
QLVO_API int QLVO_CC QLVOgetcallbacksolution(QLVOprob prob, int *status, double *x, int first, int last);
QLVO_API int QLVO_CC QLVOgetcallbackslacks(QLVOprob prob, int *status, double *slack, int first, int last);
QLVO_API int QLVO_CC QLVOgetcallbackduals(QLVOprob prob, int *status, double *duals, int first, int last);
QLVO_API int QLVO_CC QLVOgetcallbackredcosts(QLVOprob prob, int *status, double *djs, int first, int last);
QLVO_API int QLVO_CC QLVOgetcallbackpresolvesolution_witharraysizes(QLVOprob prob, int *available, double *x,
                                                                    int64_t x_n, int first, int last);
QLVO_API int QLVO_CC QLVOgetcallbackpresolveslacks_witharraysizes(QLVOprob prob, int *available, double *slack,
                                                                  int64_t slack_n, int first, int last);
QLVO_API int QLVO_CC QLVOgetcallbackpresolveduals_witharraysizes(QLVOprob prob, int *available, double *duals,
                                                                 int64_t duals_n, int first, int last);
QLVO_API int QLVO_CC QLVOgetcallbackpresolveredcosts_witharraysizes(QLVOprob prob, int *available, double *djs,
                                                                    int64_t djs_n, int first, int last);
/* Whole vectors of the current solution; a NULL array is skipped. Fails without a solution. */
QLVO_API int QLVO_CC QLVOgetlpsol(QLVOprob prob, double *x, double *slack, double *duals, double *djs);
QLVO_API int QLVO_CC QLVOgetlpsol_witharraysizes(QLVOprob prob, double *x, int64_t x_n, double *slack, int64_t slack_n,
                                                 double *duals, int64_t duals_n, double *djs, int64_t djs_n);
QLVO_API int QLVO_CC QLVOgetpresolvesol(QLVOprob prob, double *x, double *slack, double *duals, double *djs);
QLVO_API int QLVO_CC QLVOgetpresolvesol_witharraysizes(QLVOprob prob, double *x, int64_t x_n, double *slack,
                                                       int64_t slack_n, double *duals, int64_t duals_n, double *djs,
                                                       int64_t djs_n);
QLVO_API int QLVO_CC QLVOgetlpsolval(QLVOprob prob, int col, int row, double *x, double *slack, double *dual,
                                     double *dj);
/* The MIP incumbent. */
QLVO_API int QLVO_CC QLVOgetmipsol(QLVOprob prob, double *x, double *slack);
QLVO_API int QLVO_CC QLVOgetmipsolval(QLVOprob prob, int col, int row, double *x, double *slack);

/* Rays, bases, BTran/FTran, infeasibilities (basis.cpp, evaluate.cpp). The basis matrix B: one column
 * per basis position k (QLVOgetpivotorder gives its variable in the combined space: row i as i, column
 * j as ROWS + SPAREROWS + j); a basic column j contributes its matrix column a_j, a basic row i the
 * column +e_i (the slack of the row: slack = rhs - activity). Basis codes: 0 nonbasic at lower bound,
 * 1 basic, 2 nonbasic at upper bound, 3 superbasic (free nonbasic); a row's code refers to its
 * activity. The basis of the last LP solve, or the basis loaded since (QLVOloadbasis), is the current
 * basis; a model change or a MIP solve leaves no current basis (kQlvoErrNotAvailable). */
/* Rays of the last LP solve: hasray 0 and nothing written when the solve found none. The primal ray d
 * (COLS entries) of an unbounded LP keeps A d within the row directions and improves the objective;
 * the dual ray y (ROWS entries) of an infeasible LP is a Farkas certificate, signed as the duals. */
QLVO_API int QLVO_CC QLVOgetprimalray(QLVOprob prob, double *ray, int *hasray);
QLVO_API int QLVO_CC QLVOgetprimalray_witharraysizes(QLVOprob prob, double *ray, int64_t ray_n, int *hasray);
QLVO_API int QLVO_CC QLVOgetdualray(QLVOprob prob, double *ray, int *hasray);
QLVO_API int QLVO_CC QLVOgetdualray_witharraysizes(QLVOprob prob, double *ray, int64_t ray_n, int *hasray);
/* A combined-space index of the nonbasic variable along which the last LP was found unbounded (the
 * one with the largest primal-ray component), or -1. */
QLVO_API int QLVO_CC QLVOgetunbvec(QLVOprob prob, int *seq);
/* Either array may be NULL. */
QLVO_API int QLVO_CC QLVOgetbasis(QLVOprob prob, int *rowstat, int *colstat);
QLVO_API int QLVO_CC QLVOgetbasis_witharraysizes(QLVOprob prob, int *rowstat, int64_t rowstat_n, int *colstat,
                                                 int64_t colstat_n);
QLVO_API int QLVO_CC QLVOgetpresolvebasis(QLVOprob prob, int *rowstat, int *colstat);
QLVO_API int QLVO_CC QLVOgetpresolvebasis_witharraysizes(QLVOprob prob, int *rowstat, int64_t rowstat_n, int *colstat,
                                                         int64_t colstat_n);
/* ROWS row codes and COLS column codes; exactly ROWS of them basic. The basis becomes the current one
 * and the start of the next LP solve. */
QLVO_API int QLVO_CC QLVOloadbasis(QLVOprob prob, const int *rowstat, const int *colstat);
QLVO_API int QLVO_CC QLVOloadbasis_witharraysizes(QLVOprob prob, const int *rowstat, int64_t rowstat_n,
                                                  const int *colstat, int64_t colstat_n);
QLVO_API int QLVO_CC QLVOloadpresolvebasis(QLVOprob prob, const int *rowstat, const int *colstat);
QLVO_API int QLVO_CC QLVOloadpresolvebasis_witharraysizes(QLVOprob prob, const int *rowstat, int64_t rowstat_n,
                                                          const int *colstat, int64_t colstat_n);
/* Single codes; row or col -1 = not asked. */
QLVO_API int QLVO_CC QLVOgetbasisval(QLVOprob prob, int row, int col, int *rowstat, int *colstat);
/* In place, vec of ROWS entries: BTran solves y B = vec (vec indexed by basis position, y by row);
 * FTran solves B x = vec (vec indexed by row, x by basis position). */
QLVO_API int QLVO_CC QLVObtran(QLVOprob prob, double *vec);
QLVO_API int QLVO_CC QLVObtran_witharraysizes(QLVOprob prob, double *vec, int64_t vec_n);
QLVO_API int QLVO_CC QLVOftran(QLVOprob prob, double *vec);
QLVO_API int QLVO_CC QLVOftran_witharraysizes(QLVOprob prob, double *vec, int64_t vec_n);
/* Sparse forms: on entry ind[0..nnz-1] name the positions whose values sit at those positions of val
 * (every other entry of val is ignored); on return nnz and ind[0..nnz-1] list the result's nonzeros,
 * whose values sit at their positions of val (others are 0). 0 <= nnz <= ROWS and every index is
 * checked before anything is read; val and ind must hold ROWS entries. */
QLVO_API int QLVO_CC QLVOsparsebtran_witharraysizes(QLVOprob prob, double *val, int64_t val_n, int *ind, int64_t ind_n,
                                                    int *nnz);
QLVO_API int QLVO_CC QLVOsparseftran_witharraysizes(QLVOprob prob, double *val, int64_t val_n, int *ind, int64_t ind_n,
                                                    int *nnz);
/* Primal-infeasible columns and rows, dual-infeasible rows and columns of the current solution (feasibility
 * and optimality tolerances). Two-call: with four NULL arrays only the counts. */
QLVO_API int QLVO_CC QLVOgetinfeas(QLVOprob prob, int *npv, int *nps, int *nds, int *ndv, int *mx, int *mslack,
                                   int *mdual, int *mdj);
QLVO_API int QLVO_CC QLVOgetinfeas_witharraysizes(QLVOprob prob, int *npv, int *nps, int *nds, int *ndv, int *mx,
                                                  int64_t mx_n, int *mslack, int64_t mslack_n, int *mdual,
                                                  int64_t mdual_n, int *mdj, int64_t mdj_n);
/* The model is never scaled: the same lists as QLVOgetinfeas. */
QLVO_API int QLVO_CC QLVOgetscaledinfeas(QLVOprob prob, int *npv, int *nps, int *nds, int *ndv, int *mx, int *mslack,
                                         int *mdual, int *mdj);
QLVO_API int QLVO_CC QLVOgetscaledinfeas_witharraysizes(QLVOprob prob, int *npv, int *nps, int *nds, int *ndv, int *mx,
                                                        int64_t mx_n, int *mslack, int64_t mslack_n, int *mdual,
                                                        int64_t mdual_n, int *mdj, int64_t mdj_n);
/* The solution of the last barrier solve (status 1 optimal, 2 other outcome with a point) or zeros and
 * status 0 when the last solve was no barrier solve. */
QLVO_API int QLVO_CC QLVOgetlastbarsol(QLVOprob prob, double *x, double *slack, double *duals, double *djs,
                                       int *status);
QLVO_API int QLVO_CC QLVOgetlastbarsol_witharraysizes(QLVOprob prob, double *x, int64_t x_n, double *slack,
                                                      int64_t slack_n, double *duals, int64_t duals_n, double *djs,
                                                      int64_t djs_n, int *status);

/* Sensitivity of the last LP solve (ranging.cpp): an optimal LP with a simplex basis is needed; after a
 * MIP or QP solve they fail with kQlvoErrNotSupported, without an optimal LP with kQlvoErrNotAvailable.
 * objsa: the range [lower, upper] of each cost over which the basis stays optimal. rhssa: the range of
 * each right-hand side over which it stays primal feasible (for a nonbinding row the row's own slack
 * gives the range). bndsa: the ranges of the lower and the upper bound of each column: the active bound
 * gets HiGHS's bound range, the inactive one the range over which it stays inactive (between the column
 * value and infinity). Infinite ends are -1e20 / 1e20. */
QLVO_API int QLVO_CC QLVOobjsa(QLVOprob prob, int n, const int *colind, double *lower, double *upper);
QLVO_API int QLVO_CC QLVOobjsa_witharraysizes(QLVOprob prob, int n, const int *colind, int64_t colind_n, double *lower,
                                              int64_t lower_n, double *upper, int64_t upper_n);
QLVO_API int QLVO_CC QLVOrhssa(QLVOprob prob, int n, const int *rowind, double *lower, double *upper);
QLVO_API int QLVO_CC QLVOrhssa_witharraysizes(QLVOprob prob, int n, const int *rowind, int64_t rowind_n, double *lower,
                                              int64_t lower_n, double *upper, int64_t upper_n);
QLVO_API int QLVO_CC QLVObndsa(QLVOprob prob, int n, const int *colind, double *lblower, double *lbupper,
                               double *ublower, double *ubupper);
QLVO_API int QLVO_CC QLVObndsa_witharraysizes(QLVOprob prob, int n, const int *colind, int64_t colind_n,
                                              double *lblower, int64_t lblower_n, double *lbupper, int64_t lbupper_n,
                                              double *ublower, int64_t ublower_n, double *ubupper, int64_t ubupper_n);
/* The least and greatest dual of each row over its rhs range: the current dual and the duals of the
 * LPs re-solved (at most iterlim simplex iterations each) with the rhs just beyond each end of the
 * range. A long call. */
QLVO_API int QLVO_CC QLVOestimaterowdualranges(QLVOprob prob, int n, const int *rowind, int iterlim, double *mindual,
                                               double *maxdual);
QLVO_API int QLVO_CC QLVOestimaterowdualranges_witharraysizes(QLVOprob prob, int n, const int *rowind, int64_t rowind_n,
                                                              int iterlim, double *mindual, int64_t mindual_n,
                                                              double *maxdual, int64_t maxdual_n);
/* Condition number ||B|| ||B^-1|| of the current basis (type 0), in the infinity norm (norm 0), the
 * one-norm (1) or the Frobenius norm (2); exact up to 1000 rows, estimated above. scaled is ignored (the
 * model is never scaled). Other types are refused. */
QLVO_API int QLVO_CC QLVObasisstability(QLVOprob prob, int type, int norm, int scaled, double *value);

/* Evaluation of given vectors (evaluate.cpp): slacks rhs - activity; reduced costs c - A'y (+ Qx with a
 * solution; NULL solution = the current one); objective 0 with its constant and quadratic part; objective
 * objidx (NULL solution = the current one). */
QLVO_API int QLVO_CC QLVOcalcslacks(QLVOprob prob, const double *solution, double *slacks);
QLVO_API int QLVO_CC QLVOcalcslacks_witharraysizes(QLVOprob prob, const double *solution, int64_t solution_n,
                                                   double *slacks, int64_t slacks_n);
QLVO_API int QLVO_CC QLVOcalcreducedcosts(QLVOprob prob, const double *duals, const double *solution, double *djs);
QLVO_API int QLVO_CC QLVOcalcreducedcosts_witharraysizes(QLVOprob prob, const double *duals, int64_t duals_n,
                                                         const double *solution, int64_t solution_n, double *djs,
                                                         int64_t djs_n);
QLVO_API int QLVO_CC QLVOcalcobjective(QLVOprob prob, const double *solution, double *value);
QLVO_API int QLVO_CC QLVOcalcobjective_witharraysizes(QLVOprob prob, const double *solution, int64_t solution_n,
                                                      double *value);
QLVO_API int QLVO_CC QLVOcalcobjn(QLVOprob prob, int objidx, const double *solution, double *value);
QLVO_API int QLVO_CC QLVOcalcobjn_witharraysizes(QLVOprob prob, int objidx, const double *solution, int64_t solution_n,
                                                 double *value);
/* Properties of a solution (NULL = the current one) and duals (NULL = the current ones). */
enum {
    kQlvoSolInfoMaxPrimalInfeas = 0, /* largest bound or row violation */
    kQlvoSolInfoSumPrimalInfeas = 1, /* sum of the bound and row violations */
    kQlvoSolInfoMaxDualInfeas = 2,   /* largest wrong-signed reduced cost or dual (needs duals) */
    kQlvoSolInfoSumDualInfeas = 3,   /* sum of them */
    kQlvoSolInfoMaxCompSlack = 4     /* largest complementarity violation |slack_i y_i|, |d_j (x_j - bound)| */
};
QLVO_API int QLVO_CC QLVOcalcsolinfo(QLVOprob prob, const double *solution, const double *duals, int property,
                                     double *value);
QLVO_API int QLVO_CC QLVOcalcsolinfo_witharraysizes(QLVOprob prob, const double *solution, int64_t solution_n,
                                                    const double *duals, int64_t duals_n, int property, double *value);

/* ------------------------------------------------------------------------------------------------ */
/* 10. Presolve mapping, scaling and pivots (evaluate.cpp, basis.cpp)                               */
/* ------------------------------------------------------------------------------------------------ */
/* The problem is never shown presolved: the presolved problem is the original one, the presolve map is
 * the identity, presolving a row returns it (sorted, duplicates summed, status 0) and presolving or
 * postsolving a solution copies it. */
QLVO_API int QLVO_CC QLVOgetpresolvemap(QLVOprob prob, int *rowmap, int *colmap);
QLVO_API int QLVO_CC QLVOgetpresolvemap_witharraysizes(QLVOprob prob, int *rowmap, int64_t rowmap_n, int *colmap,
                                                       int64_t colmap_n);
/* Two-call: with maxcoefs 0 only *ncoefs (rhs and status may then be NULL). Status 0 presolved. */
QLVO_API int QLVO_CC QLVOpresolverow(QLVOprob prob, char rowtype, int norigcoefs, const int *origcolind,
                                     const double *origrowcoef, double origrhs, int maxcoefs, int *ncoefs, int *colind,
                                     double *rowcoef, double *rhs, int *status);
QLVO_API int QLVO_CC QLVOpresolverow_witharraysizes(QLVOprob prob, char rowtype, int norigcoefs, const int *origcolind,
                                                    int64_t origcolind_n, const double *origrowcoef,
                                                    int64_t origrowcoef_n, double origrhs, int maxcoefs, int *ncoefs,
                                                    int *colind, int64_t colind_n, double *rowcoef, int64_t rowcoef_n,
                                                    double *rhs, int *status);
QLVO_API int QLVO_CC QLVOpresolvesol_witharraysizes(QLVOprob prob, const double *origx, int64_t origx_n, double *x,
                                                    int64_t x_n);
QLVO_API int QLVO_CC QLVOpostsolvesol_witharraysizes(QLVOprob prob, const double *x, int64_t x_n, double *origx,
                                                     int64_t origx_n);
/* Scale exponents given to QLVOscale (0 where none were given); solutions are always reported unscaled. */
QLVO_API int QLVO_CC QLVOgetscale_witharraysizes(QLVOprob prob, int *rowscale, int64_t rowscale_n, int *colscale,
                                                 int64_t colscale_n);
/* The basic variable of each basis position (combined space). */
QLVO_API int QLVO_CC QLVOgetpivotorder(QLVOprob prob, int *order);
QLVO_API int QLVO_CC QLVOgetpivotorder_witharraysizes(QLVOprob prob, int *order, int64_t order_n);
/* One simplex pivot on the current basis (combined-space indices): enter must be nonbasic, leave basic,
 * and the pivot element of enter's column in leave's position nonzero; leave becomes nonbasic at the
 * bound that enter's step (in the direction of getpivots' ratio test) moves it to (at its other bound
 * when that one is infinite), and the values are recomputed from the new basis. */
QLVO_API int QLVO_CC QLVOpivot(QLVOprob prob, int enter, int leave);
/* The ratio test of entering variable enter (moving in its improving direction, or up when its reduced
 * cost is 0): the basic variables that would leave (all ties), the values of every variable (the rows'
 * slacks, then the columns) after the step and the objective. Two-call: with capacity 0 only *npiv
 * (objval may then be NULL). An unbounded direction gives npiv 0 and leaves x and objval unchanged. */
QLVO_API int QLVO_CC QLVOgetpivots(QLVOprob prob, int enter, int *outlist, double *x, double *objval, int *npiv,
                                   int maxpiv);
QLVO_API int QLVO_CC QLVOgetpivots_witharraysizes(QLVOprob prob, int enter, int *outlist, int64_t outlist_n, double *x,
                                                  int64_t x_n, double *objval, int *npiv, int maxpiv);

/* ------------------------------------------------------------------------------------------------ */
/* 11. Irreducible infeasible sets and infeasibility repair (iis.cpp, repair.cpp)                   */
/* ------------------------------------------------------------------------------------------------ */
/* Sets are numbered from 1; set 0 is the initial infeasible subproblem (the rows and bounds in conflict
 * with the infeasibility proof of the first solve). A continuous problem is analysed by HiGHS's
 * irreducible IIS search; a problem with integer columns by our own deletion filter over MIP feasibility
 * solves (semi-continuous, partial-integer columns, sets and indicators are refused). Row kinds 'L',
 * 'G' (a ranged or equality row gives the side in conflict), 'E'; bound kinds 'U', 'L', 'F' (both
 * bounds of a fixed column), 'B' binary and 'I' integer (the integrality of a column). The sets are kept
 * until QLVOiisclear or a model change. */
QLVO_API int QLVO_CC QLVOiisclear(QLVOprob prob);
/* mode 0 stop after the initial subproblem, 1 and 2 find one set; status 0 found, 1 the problem is
 * feasible, 2 error, 3 interrupted. */
QLVO_API int QLVO_CC QLVOiisfirst(QLVOprob prob, int mode, int *status);
/* A set other than those found (it misses a member of each earlier set); status 0 found, 1 none left (or
 * the problem is feasible), 2 the search effort bound (200 trials) was reached (with a warning message). */
QLVO_API int QLVO_CC QLVOiisnext(QLVOprob prob, int *status);
/* Every set, up to 100. */
QLVO_API int QLVO_CC QLVOiisall(QLVOprob prob);
/* Two-call: *count = sets found (-1 before any search); arrays of count + 1 entries, index = set number:
 * rows, bounds, the least total violation of the set's members (unit weights), the number of members
 * violated at that point. */
QLVO_API int QLVO_CC QLVOiisstatus(QLVOprob prob, int *count, int *rowsizes, int *colsizes, double *suminfeas,
                                   int *numinfeas);
QLVO_API int QLVO_CC QLVOiisstatus_witharraysizes(QLVOprob prob, int *count, int *rowsizes, int64_t rowsizes_n,
                                                  int *colsizes, int64_t colsizes_n, double *suminfeas,
                                                  int64_t suminfeas_n, int *numinfeas, int64_t numinfeas_n);
/* Two-call (arrays NULL: only the counts). duals and djs: the Farkas multipliers of the set's rows and
 * bounds (a nonnegative combination that proves the conflict), isolations -1 unknown, 0 the member is
 * in another irreducible set too, 1 it is in no other (after QLVOiisisolations). */
QLVO_API int QLVO_CC QLVOgetiisdata(QLVOprob prob, int iis, int *nrows, int *nbounds, int *rowind, int *bndind,
                                    char *rowtype, char *bndtype, double *duals, double *djs, signed char *isolrows,
                                    signed char *isolbnds);
QLVO_API int QLVO_CC QLVOgetiisdata_witharraysizes(QLVOprob prob, int iis, int *nrows, int *nbounds, int *rowind,
                                                   int64_t rowind_n, int *bndind, int64_t bndind_n, char *rowtype,
                                                   int64_t rowtype_n, char *bndtype, int64_t bndtype_n, double *duals,
                                                   int64_t duals_n, double *djs, int64_t djs_n, signed char *isolrows,
                                                   int64_t isolrows_n, signed char *isolbnds, int64_t isolbnds_n);
QLVO_API int QLVO_CC QLVOiisisolations(QLVOprob prob, int iis);
/* Prints the set through the problem's messages. */
QLVO_API int QLVO_CC QLVOiisprint(QLVOprob prob, int iis);
/* filetype 0: the set as a problem (its rows, the bounds in the set, every other bound free, no
 * objective) written by QLVOwriteprob with flags (flag 'l' or a name ending in .lp: LP format, else MPS);
 * filetype 1: a comma-separated list of the members, one per line. NULL or "" filename: the problem's
 * name followed by "_iis<set>". */
QLVO_API int QLVO_CC QLVOiiswrite(QLVOprob prob, int iis, const char *filename, int filetype, const char *flags);

/* Repair: an elastic copy of the problem with a violation variable per row side and bound whose
 * preference is nonzero; penalty 1/pref per unit (pref < 0: quadratic penalty s^2/|pref|, continuous
 * problems only); the relax arrays cap the violations (< 0 or >= 1e20: no cap). Phase 1 minimises the
 * total penalty; phase 2 (phase2 'o' the problem's sense, 'x' maximise, 'n' minimise, 'f' skip) optimises
 * the objective with the penalty at most (1 + delta) times its minimum. 'i'/'a': when the relaxation is
 * infeasible, run the IIS search (one set / all). The problem's model is unchanged; the relaxed solution
 * (original columns and rows) becomes the current solution. flags: optimisation flags of the solves.
 * status: 0 relaxed optimum, 1 relaxation infeasible, 2 relaxation unbounded, 3 phase 2 not optimal,
 * 4 error, 5 numerical trouble, 6 analysis asked but the relaxation is feasible. lepref relaxes
 * activity <= rhs (L, E, R rows), gepref activity >= rhs (G, E rows; the lower end of R rows). */
QLVO_API int QLVO_CC QLVOrepairweightedinfeas(QLVOprob prob, int *status, const double *lepref, const double *gepref,
                                              const double *lbpref, const double *ubpref, char phase2, double delta,
                                              const char *flags);
QLVO_API int QLVO_CC QLVOrepairweightedinfeas_witharraysizes(QLVOprob prob, int *status, const double *lepref,
                                                             int64_t lepref_n, const double *gepref, int64_t gepref_n,
                                                             const double *lbpref, int64_t lbpref_n,
                                                             const double *ubpref, int64_t ubpref_n, char phase2,
                                                             double delta, const char *flags);
QLVO_API int QLVO_CC QLVOrepairweightedinfeasbounds(QLVOprob prob, int *status, const double *lepref,
                                                    const double *gepref, const double *lbpref, const double *ubpref,
                                                    const double *lerelax, const double *gerelax, const double *lbrelax,
                                                    const double *ubrelax, char phase2, double delta,
                                                    const char *flags);
QLVO_API int QLVO_CC QLVOrepairweightedinfeasbounds_witharraysizes(
    QLVOprob prob, int *status, const double *lepref, int64_t lepref_n, const double *gepref, int64_t gepref_n,
    const double *lbpref, int64_t lbpref_n, const double *ubpref, int64_t ubpref_n, const double *lerelax,
    int64_t lerelax_n, const double *gerelax, int64_t gerelax_n, const double *lbrelax, int64_t lbrelax_n,
    const double *ubrelax, int64_t ubrelax_n, char phase2, double delta, const char *flags);
/* One preference per kind; penalty 'c' (1/pref) or 's' (the same: the model is never scaled); flags one
 * optimisation flag letter or 0. */
QLVO_API int QLVO_CC QLVOrepairinfeas(QLVOprob prob, int *status, char penalty, char phase2, char flags, double lepref,
                                      double gepref, double lbpref, double ubpref, double delta);

/* ------------------------------------------------------------------------------------------------ */
/* 12. Tuning (tuning.cpp)                                                                          */
/* ------------------------------------------------------------------------------------------------ */
/* The tuner solves the problem once per candidate of its method (a list of control settings; the
 * default method varies presolve and the LP algorithm, and for MIPs also the cut strategy), each under
 * the time limit QLVO_TIMELIMIT or, when none is set, twice the time of the first candidate plus one
 * second; each solve keeps the problem's other controls. The candidate that solves to optimality
 * fastest (ties: the earlier) is left applied; nothing changes when none did. flags go to each solve.
 * Method files: text, one candidate per line, "name=value" pairs separated by blanks (names of
 * controls, lower-case), '#' starts a comment, an empty candidate line "default" stands for the
 * problem's own settings. */
QLVO_API int QLVO_CC QLVOtune(QLVOprob prob, const char *flags);
/* setfile: a text file listing problem files (one per line, read with QLVOreadprob's rules); ifmip -1
 * as each problem is, 0 LP relaxations, 1 MIP; sense 0 each problem's own, 1 minimise, -1 maximise. The
 * best candidate over all problems (the least total time of those solved to optimality by every
 * candidate) is applied to prob. */
QLVO_API int QLVO_CC QLVOtuneprobsetfile(QLVOprob prob, const char *setfile, int ifmip, int sense);
/* "stdout" / "STDOUT": the problem's messages. */
QLVO_API int QLVO_CC QLVOtunerwritemethod(QLVOprob prob, const char *methodfile);
QLVO_API int QLVO_CC QLVOtunerreadmethod(QLVOprob prob, const char *methodfile);

/* ------------------------------------------------------------------------------------------------ */
/* 13. Strong branching (strong_branch.cpp)                                                         */
/* ------------------------------------------------------------------------------------------------ */
/* For each candidate k: the LP relaxation with column colind[k]'s bound changed (bndtype 'L' lower,
 * 'U' upper, 'B' both) to bndval[k], re-solved by the dual simplex from the current optimal basis with
 * at most iterlim iterations (iterlim < 0: no limit); objval[k] its objective (the bound reached when the
 * limit stopped it), status[k] its LP status (kQlvoLp*). The current LP solution of the problem is needed
 * (kQlvoErrNotAvailable otherwise); the problem is unchanged. A long call, interruptible between
 * candidates. The callback form calls cb after each candidate with a problem handle holding that
 * candidate's model and LP solution (valid during the call only) and the candidate's index; a nonzero
 * return or an interrupt stops the loop (the remaining candidates keep status kQlvoLpUnstarted). */
typedef int(QLVO_CC *QLVOstrongbranchsolve)(QLVOprob branchprob, void *userdata, int branch);
QLVO_API int QLVO_CC QLVOstrongbranch(QLVOprob prob, int n, const int *colind, const char *bndtype,
                                      const double *bndval, int iterlim, double *objval, int *status);
QLVO_API int QLVO_CC QLVOstrongbranch_witharraysizes(QLVOprob prob, int n, const int *colind, int64_t colind_n,
                                                     const char *bndtype, int64_t bndtype_n, const double *bndval,
                                                     int64_t bndval_n, int iterlim, double *objval, int64_t objval_n,
                                                     int *status, int64_t status_n);
QLVO_API int QLVO_CC QLVOstrongbranchcb(QLVOprob prob, int n, const int *colind, const char *bndtype,
                                        const double *bndval, int iterlim, double *objval, int *status,
                                        QLVOstrongbranchsolve cb, void *userdata);
QLVO_API int QLVO_CC QLVOstrongbranchcb_witharraysizes(QLVOprob prob, int n, const int *colind, int64_t colind_n,
                                                       const char *bndtype, int64_t bndtype_n, const double *bndval,
                                                       int64_t bndval_n, int iterlim, double *objval, int64_t objval_n,
                                                       int *status, int64_t status_n, QLVOstrongbranchsolve cb,
                                                       void *userdata);

/* ------------------------------------------------------------------------------------------------ */
/* 10. Nonlinear user functions and coefficients (nonlinear_store.cpp)                              */
/* ------------------------------------------------------------------------------------------------ */
/* Value-only user function (type 2): returns the value of the function at values[0..nin-1]. */
typedef double(QLVO_CC *QSLPuserfunc_value)(const double *values, void *context);
/* User function with derivatives (type 5): value and, when deltas is not NULL, the partial
 * derivatives of the inputs whose delta is nonzero. Returns 0, or nonzero when it failed. */
typedef int(QLVO_CC *QSLPuserfunc_deriv)(const double *values, const double *deltas, double *value, double *derivatives,
                                         void *context);
enum { kQslpUserFuncValue = 2, kQslpUserFuncDeriv = 5 };
/* Registers a user function with the nonlinear companion; fn is a QSLPuserfunc_value (type 2) or
 * a QSLPuserfunc_deriv (type 5) cast to void*, kept with its context until the companion is
 * destroyed. *id (1, 2, ...) is the value of the formula token naming the function. */
QLVO_API int QLVO_CC QSLPadduserfunction(QSLPprob nlp, const char *name, int type, int nin, int nout, int options,
                                         void *fn, void *context, int *id);
/* Tells the companion that the evaluation of a value-only user function that is running failed. */
QLVO_API int QLVO_CC QSLPsetfunctionerror(QSLPprob nlp);
/* The registration with this id: name (valid until the companion is destroyed), type, inputs,
 * function and context; any output may be NULL. Also the count of function errors signalled. */
QLVO_API int QLVO_CC QSLPgetuserfunction(QSLPprob nlp, int id, const char **name, int *type, int *nin, void **fn,
                                         void **context);
QLVO_API int QLVO_CC QSLPgetfunctionerrors(QSLPprob nlp, int *count);

/* The nonlinear solver. QLVOoptimize hands it every problem with nonlinear coefficients, quadratic rows,
 * or a quadratic objective that is not convex or sits with integer columns (QLVOlpoptimize and
 * QLVOmipoptimize refuse those); QLVOnlpoptimize hands it any problem. It is a local method: successive
 * linearisation solved over HiGHS (LP or QP subproblems with a positive definite quasi-Newton model of
 * the curvature, MIP subproblems while integer columns move, then the integers fixed), with step
 * bounds, penalty error vectors on the nonlinear rows and an exact penalty merit function. Derivatives
 * are exact for operators and internal functions, the user's for type-5 user functions, central
 * differences for type-2 ones. Results: QSLP_NLPSTATUS (kQlvoNlpSolution for a local solution, also
 * SolStatus optimal, only where the first-order conditions hold at the point returned: the rows within
 * feastol, and the stationarity and complementarity errors of the multipliers of the method that found
 * it, each column's scaled by max(1, the magnitudes of its own gradient terms: its objective terms and
 * the terms y_i a_ij of its rows), within QSLP_OPTTOL (qslp_opttol, default 1e-6);
 * kQlvoNlpLocallyInfeasible when the penalty cannot drive the violation to zero (never from a point
 * where a violated row's gradient vanishes: the solve moves off it);
 * kQlvoNlpInfeasible when the linear rows and bounds admit no point; kQlvoNlpUnbounded only where the
 * objective has fallen far below its start at a feasible point far out; kQlvoNlpUnfinished, SolveStatus
 * stopped, when stopped (a time limit and interrupt() are answered inside an iteration), at the
 * iteration limit QSLP_ITERLIMIT (qslp_iterlimit; -1, the default: 2,000 plus 10 per nonlinear column;
 * StopType iteration limit), or when no step makes progress at a point
 * that is not first-order optimal (StopType none, a message gives the errors)). QSLP_HESSIAN
 * (qslp_hessian): the curvature model of the subproblems, 0 none (linear steps), 1 the dense quasi-Newton
 * model, 2 exact second derivatives: for a problem whose nonlinear part is all in the objective, under
 * bounds (no other rows), a trust-region Newton method with conjugate gradients and exact sparse Hessian
 * products; for other problems the sparse exact Hessian of the Lagrangian (multipliers of the last
 * subproblem), shifted on its diagonal until a sparse Cholesky factorisation shows it positive definite,
 * as the subproblems' quadratic term; 3 for a continuous problem (with integer columns as 2): a
 * primal-dual interior point method on the exact sparse Hessian of the Lagrangian (objective and rows
 * scaled from their gradients at the start, barrier on the bounds and on slacks of the inequality rows,
 * Newton steps solved by a sparse LDL' factorisation with inertia correction, a line search on an exact
 * penalty merit function, a feasibility restoration where the steps stop away from the rows; its duals
 * are the rows' and bounds' Lagrange multipliers at the point returned, least-squares ones where its
 * own fail there); -1 (default): chosen by the problem. A continuous
 * problem with a nonlinear part goes to the Newton method of 2 when that part is all in the objective
 * and its columns have no finite bounds, to the interior point method of 3 otherwise; a method that stalls hands its point to
 * the next (Newton, interior point, successive linearisation), and at a first-order point with up to
 * 100 nonlinear columns a direction of negative curvature, when there is one, is followed by the
 * successive linearisation to a better point. Problems with integer columns, without a nonlinear part
 * or with determining rows of their own go to the successive linearisation: the dense model up to 600
 * nonlinear columns, beyond that 2 (the exact Hessian in the subproblems only up to 1,000 columns,
 * linear steps beyond).
 * QSLP_OBJVAL, the solution vectors and the multipliers of the last linearisation as duals. The start is
 * the values set by QLVOnlpsetinitval (0 otherwise), moved onto the bounds and linear rows. A formula
 * that cannot be evaluated at the start fails the solve with kQlvoErrEvaluation; at a trial point it
 * shortens the step. Semi-continuous columns, sets and indicator rows are refused. Flags as
 * QLVOoptimize, and 'g', 'c' (accepted; the solve always starts afresh). */
QLVO_API int QLVO_CC QLVOnlpoptimize(QLVOprob prob, const char *flags);
/* Starting values of columns for the nonlinear solver (n >= 0). */
QLVO_API int QLVO_CC QLVOnlpsetinitval(QLVOprob prob, int n, const int *colind, const double *initial);
QLVO_API int QLVO_CC QLVOnlpsetinitval_witharraysizes(QLVOprob prob, int n, const int *colind, int64_t colind_n,
                                                      const double *initial, int64_t initial_n);
/* The current solution becomes the starting values. */
QLVO_API int QLVO_CC QLVOnlpsetcurrentiv(QLVOprob prob);
QLVO_API int QLVO_CC QSLPsetcurrentiv(QSLPprob nlp);
/* Checks of points (slp/validate.cpp). Slacks (rhs - activity) of every row at sol (sol_n >= columns,
 * slack_n >= rows); sums of the violations of rows and bounds (the scaled sum divides each by
 * max(1, |rhs| or |bound|)) and the objective at sol; the validations evaluate every nonlinear row (or
 * one) at the current solution, else at the starting values, and report through messages; an
 * evaluation error fails with kQlvoErrEvaluation. QLVOnlpvalidatekkt reports the largest stationarity
 * and complementarity residuals of the current solution and its multipliers (its four arguments are
 * accepted and do not change the check; kQlvoErrNotAvailable without multipliers). */
QLVO_API int QLVO_CC QLVOnlpcalcslacks_witharraysizes(QLVOprob prob, const double *sol, int64_t sol_n, double *slack,
                                                      int64_t slack_n);
QLVO_API int QLVO_CC QLVOnlpvalidatevector_witharraysizes(QLVOprob prob, const double *sol, int64_t sol_n,
                                                          double *suminf, double *sumscaledinf, double *objval);
QLVO_API int QLVO_CC QLVOnlpvalidate(QLVOprob prob);
QLVO_API int QLVO_CC QLVOnlpvalidaterow(QLVOprob prob, int row);
QLVO_API int QLVO_CC QLVOnlpvalidatekkt(QLVOprob prob, int mode, int respectbasis, int updatemult, double violtarget);
QLVO_API int QLVO_CC QLVOnlpprintevalinfo(QLVOprob prob);
/* The same through the nonlinear companion (values: one per column); QSLPscaling applies no scaling
 * (results are always unscaled); QSLPprintmemory reports the size of the nonlinear data as a message. */
QLVO_API int QLVO_CC QSLPvalidate(QSLPprob nlp);
QLVO_API int QLVO_CC QSLPvalidaterow(QSLPprob nlp, int row);
QLVO_API int QLVO_CC QSLPvalidatekkt(QSLPprob nlp, int mode, int respectbasis, int updatemult, double violtarget);
QLVO_API int QLVO_CC QSLPvalidatevector(QSLPprob nlp, const double *values, double *suminf, double *sumscaledinf,
                                        double *objval);
QLVO_API int QLVO_CC QSLPprintevalinfo(QSLPprob nlp);
QLVO_API int QLVO_CC QSLPscaling(QSLPprob nlp);
QLVO_API int QLVO_CC QSLPprintmemory(QSLPprob nlp);
/* State bits of QSLP_SOLVERSTATE: bit 0 constructed (QLVOslpconstruct / QSLPconstruct set it, the
 * unconstructs clear it), bit 29 presolved (QSLPpresolve sets it, the postsolves clear it). No
 * linearisation or presolved form is kept between calls: each solve builds its own. */
QLVO_API int QLVO_CC QSLPpresolve(QSLPprob nlp);
QLVO_API int QLVO_CC QSLPpostsolve(QSLPprob nlp);
QLVO_API int QLVO_CC QLVOnlppostsolve(QLVOprob prob);
QLVO_API int QLVO_CC QLVOslpconstruct(QLVOprob prob);
QLVO_API int QLVO_CC QLVOslpunconstruct(QLVOprob prob);
QLVO_API int QLVO_CC QSLPconstruct(QSLPprob nlp);
QLVO_API int QLVO_CC QSLPunconstruct(QSLPprob nlp);

/* SLP row status bits (bit 0x800: the row carries a nonlinear objective; bit 11: no penalty error
 * vector), kept per row; status NULL in a change leaves it. */
QLVO_API int QLVO_CC QSLPgetrowstatus(QSLPprob nlp, int row, int *status);
QLVO_API int QLVO_CC QSLPchgrowstatus(QSLPprob nlp, int row, const int *status);
QLVO_API int QLVO_CC QLVOslpgetrowstatus(QLVOprob prob, int row, int *status);
QLVO_API int QLVO_CC QLVOslpchgrowstatus(QLVOprob prob, int row, const int *status);
/* SLP data of column col; every argument may be NULL (unchanged). Kept: the determining row (-1
 * clears it) and the starting value (initial, else value, as QLVOnlpsetinitval); the other items are
 * accepted and not used: step bounds and convergence are the solver's own. */
QLVO_API int QLVO_CC QSLPchgvar(QSLPprob nlp, int col, const int *detrow, const double *initstepbound,
                                const double *stepbound, const double *penalty, const double *damp,
                                const double *initial, const double *value, const int *tolset, const int *history,
                                const int *converged, const int *vartype);
/* SLP data of rows and columns (slp/rowcol.cpp); each QLVOslp function has a QSLP twin on the
 * companion where named. Determining rows: row rowind[k] determines column colind[k] (-1 clears):
 * at every SLP iteration (and in QLVOslpcascade) the column's value is computed from its row (the
 * row's activity set to its right-hand side and solved for the column by at most the column's
 * cascading limit of Newton steps, 20 by default), columns in the order of QLVOslpcascadeorder (a
 * column after the determined columns its row uses; cycles broken where they close). A column keeps
 * its value when the row is not an equality, the solve fails, or the value would leave the column's
 * bounds or break a linear row that held (slpcascadevarfail then fires). QLVOslpcascade cascades the
 * current solution, else the starting values (which then hold the results).
 * Row weights: a positive weight multiplies the penalty of the row's error vectors, a negative one is
 * the penalty weight itself (its absolute value); default 1. Row status bit kQlvoSlpRowNoPenalty: the
 * row gets no penalty error vectors (its linearisation must then be met by every step).
 * Initial step bounds: the first step of the column is at most that (0: the solver's own). Delta
 * types (0 continuous, 1 semi-continuous, 2 integer, 3 explore) and their values are kept and
 * reported; the solver takes continuous steps whatever the type. Tolerance sets (9 values each,
 * numbered from 1; QSLPchgvar's tolset assigns one to a column) are kept and reported; the solver's
 * convergence test is its own. QLVOslpfixpenalties records the violation of each nonlinear row at
 * the current point (row info PENALTYVALUE); its status is 1 when no linearisation is built
 * (QLVOslpconstruct, QLVOslpupdatelinearization), else 0. QLVOslpreinitialize forgets the cascading
 * order, the values fixed by slpdrcol, the convergence verdicts and the fixed penalties.
 * QLVOslpupdatelinearization evaluates every nonlinear row at the current point (kQlvoErrEvaluation
 * when one fails) and sets the constructed bit. */
enum { kQlvoSlpRowNoPenalty = 1 << 11 };
/* The tagged value of the info getters: 16 bytes, an int32 in the first 4 bytes of value when tag
 * is 1, a double when tag is 2, nothing when tag is 0 (also for an unknown information code). */
typedef struct QLVOalltype {
    union {
        int32_t i;
        double d;
        int64_t raw;
    } value;
    int32_t tag;
} QLVOalltype;
/* Column information codes: value in the current solution (d), its reduced cost (d), determining
 * row (i), initial step bound (d), delta type (i), delta value (d), cascading limit (i, 0 default),
 * last convergence verdict (i: slpitervar's answer, else 1 converged / -1 not), position in the
 * cascading order (i), starting value (d), tolerance set (i). */
enum {
    QLVO_SLPCOLINFO_VALUE = 1,
    QLVO_SLPCOLINFO_REDUCEDCOST = 2,
    QLVO_SLPCOLINFO_DETROW = 3,
    QLVO_SLPCOLINFO_INITSTEPBOUND = 4,
    QLVO_SLPCOLINFO_DELTATYPE = 5,
    QLVO_SLPCOLINFO_DELTAVALUE = 6,
    QLVO_SLPCOLINFO_CASCADELIMIT = 7,
    QLVO_SLPCOLINFO_CONVERGED = 8,
    QLVO_SLPCOLINFO_CASCADEPOS = 9,
    QLVO_SLPCOLINFO_INITVALUE = 10,
    QLVO_SLPCOLINFO_TOLSET = 11
};
/* Row information codes: slack (d), dual (d), status bits (i), weight (d), number of penalty error
 * columns the row gets (i: 2, or 0 for a linear row or one with kQlvoSlpRowNoPenalty), fixed
 * penalty value (d), nonlinear (i: 1 when the row has quadratic or nonlinear parts). */
enum {
    QLVO_SLPROWINFO_SLACK = 1,
    QLVO_SLPROWINFO_DUAL = 2,
    QLVO_SLPROWINFO_STATUS = 3,
    QLVO_SLPROWINFO_WEIGHT = 4,
    QLVO_SLPROWINFO_PENALTYCOLS = 5,
    QLVO_SLPROWINFO_PENALTYVALUE = 6,
    QLVO_SLPROWINFO_NONLINEAR = 7
};
QLVO_API int QLVO_CC QLVOslpreinitialize(QLVOprob prob);
QLVO_API int QLVO_CC QLVOslpupdatelinearization(QLVOprob prob);
QLVO_API int QLVO_CC QLVOslpcascadeorder(QLVOprob prob);
QLVO_API int QLVO_CC QLVOslpcascade(QLVOprob prob);
QLVO_API int QLVO_CC QLVOslpfixpenalties(QLVOprob prob, int *status);
QLVO_API int QLVO_CC QSLPreinitialize(QSLPprob nlp);
QLVO_API int QLVO_CC QSLPupdatelinearization(QSLPprob nlp);
QLVO_API int QLVO_CC QSLPcascadeorder(QSLPprob nlp);
QLVO_API int QLVO_CC QSLPcascade(QSLPprob nlp);
QLVO_API int QLVO_CC QSLPfixpenalties(QSLPprob nlp, int *status);
QLVO_API int QLVO_CC QLVOslpsetdetrow(QLVOprob prob, int n, const int *colind, const int *rowind);
QLVO_API int QLVO_CC QLVOslpsetdetrow_witharraysizes(QLVOprob prob, int n, const int *colind, int64_t colind_n,
                                                     const int *rowind, int64_t rowind_n);
QLVO_API int QLVO_CC QLVOslpsetinitstepbounds(QLVOprob prob, int n, const int *colind, const double *initial);
QLVO_API int QLVO_CC QLVOslpsetinitstepbounds_witharraysizes(QLVOprob prob, int n, const int *colind,
                                                             int64_t colind_n, const double *initial,
                                                             int64_t initial_n);
/* values may be NULL (0 for every column). */
QLVO_API int QLVO_CC QLVOslpchgdeltatype(QLVOprob prob, int n, const int *varind, const int *deltatypes,
                                         const double *values);
QLVO_API int QLVO_CC QLVOslpchgdeltatype_witharraysizes(QLVOprob prob, int n, const int *varind, int64_t varind_n,
                                                        const int *deltatypes, int64_t deltatypes_n,
                                                        const double *values, int64_t values_n);
QLVO_API int QLVO_CC QSLPchgdeltatype(QSLPprob nlp, int n, const int *cols, const int *deltatypes,
                                      const double *values);
QLVO_API int QLVO_CC QLVOslpchgcascadenlimit(QLVOprob prob, int col, int limit);
QLVO_API int QLVO_CC QSLPchgcascadenlimit(QSLPprob nlp, int col, int limit);
/* weight NULL in a change leaves it. */
QLVO_API int QLVO_CC QLVOslpchgrowwt(QLVOprob prob, int row, const double *weight);
QLVO_API int QLVO_CC QLVOslpgetrowwt(QLVOprob prob, int row, double *weight);
QLVO_API int QLVO_CC QSLPchgrowwt(QSLPprob nlp, int row, const double *weight);
QLVO_API int QLVO_CC QSLPgetrowwt(QSLPprob nlp, int row, double *weight);
QLVO_API int QLVO_CC QLVOslpgetcolinfo(QLVOprob prob, int type, int col, QLVOalltype *value);
QLVO_API int QLVO_CC QLVOslpgetrowinfo(QLVOprob prob, int type, int row, QLVOalltype *value);
QLVO_API int QLVO_CC QSLPgetcolinfo(QSLPprob nlp, int type, int col, QLVOalltype *value);
QLVO_API int QLVO_CC QSLPgetrowinfo(QSLPprob nlp, int type, int row, QLVOalltype *value);
/* Tolerance sets: add appends nsets sets of 9 values (values[9*nsets]), load replaces all; chgtolset
 * changes the values whose bit is set in *status (NULL: all nine); gettolset gives them (status
 * 0x1ff); deleted sets keep their numbers. */
QLVO_API int QLVO_CC QSLPaddtolsets(QSLPprob nlp, int nsets, const double *values);
QLVO_API int QLVO_CC QSLPloadtolsets(QSLPprob nlp, int nsets, const double *values);
QLVO_API int QLVO_CC QSLPchgtolset(QSLPprob nlp, int set, const int *status, const double *tols);
QLVO_API int QLVO_CC QSLPgettolset(QSLPprob nlp, int set, int *status, double *tols);
QLVO_API int QLVO_CC QSLPdeltolsets(QSLPprob nlp, int n, const int *sets);
/* Older companion data of SLP variables (slp/older.cpp). Distribution factors of (column, row) pairs:
 * add sets them, load replaces all; chgdf sets one (value NULL: unchanged); getdf gives it, 0 when
 * none is set. addvars/loadvars (load first forgets every variable's data): per column its type bits
 * and sequence number (kept), determining row (-1 clears), tolerance set (0 none), starting value and
 * initial step bound; any array may be NULL (that item left). getvar: the record of a column, any
 * output NULL: determining row (-1 none), initial step bound, step bound (the initial one: the solver
 * keeps no other between solves), penalty and damping (0), starting value (0 when none), value (of
 * the current solution, else the starting value), tolerance set (0 none), history (0), convergence
 * (the last solve's verdict, 0 none), type bits, delta and penalty-delta columns and update row (-1:
 * none kept), previous value (= value). getslpsol: the last solution (x and djs per column, slack and
 * duals per row; each may be NULL); kQlvoErrNotAvailable when what is asked for was not computed. */
QLVO_API int QLVO_CC QSLPadddfs(QSLPprob nlp, int n, const int *cols, const int *rows, const double *values);
QLVO_API int QLVO_CC QSLPloaddfs(QSLPprob nlp, int n, const int *cols, const int *rows, const double *values);
QLVO_API int QLVO_CC QSLPchgdf(QSLPprob nlp, int col, int row, double *value);
QLVO_API int QLVO_CC QSLPgetdf(QSLPprob nlp, int col, int row, double *value);
QLVO_API int QLVO_CC QSLPaddvars(QSLPprob nlp, int n, const int *cols, const int *vartype, const int *detrow,
                                 const int *seqnum, const int *tolindex, const double *initvalue,
                                 const double *stepbound);
QLVO_API int QLVO_CC QSLPloadvars(QSLPprob nlp, int n, const int *cols, const int *vartype, const int *detrow,
                                  const int *seqnum, const int *tolindex, const double *initvalue,
                                  const double *stepbound);
QLVO_API int QLVO_CC QSLPgetvar(QSLPprob nlp, int col, int *detrow, double *initstepbound, double *stepbound,
                                double *penalty, double *damp, double *initial, double *value, int *tolset,
                                int *history, int *converged, int *vartype, int *delta, int *penaltydelta,
                                int *updaterow, double *oldvalue);
QLVO_API int QLVO_CC QSLPgetslpsol(QSLPprob nlp, double *x, double *slack, double *duals, double *djs);

/* Multistart (slp/multistart.cpp). A job is a description (or NULL), starting values for some
 * columns, integer and double control settings and a data pointer. Jobs run at the next nonlinear
 * solve (QLVOnlpoptimize, or QLVOoptimize when it takes the nonlinear solver): the problem itself
 * from its own starting values on the calling thread, and each job on a copy of the problem (model,
 * controls, nonlinear data, user functions and the registrations of the slp* and nlpcoefevalerror
 * kinds, as they were when the solve began) with the job's starting values and controls and a HiGHS
 * instance of its own. Control THREADS sets how many run at once (the calling thread and threads of
 * the library; 0 or -1: half the hardware threads; 1: one after another, in job order); the jobs
 * are taken in job order. The msjobstart and msjobend callbacks of the problem are called on the
 * thread running the job, with the copy's handle, the job's data pointer (the one given, unchanged)
 * and its description; with several threads, callbacks of different jobs may run at the same time
 * on different threads. msjobstart *status (0 before the call): 1 skips
 * the job, 2 ends the multistart; msjobend *status: 1 disregards the job's result, 2 ends the
 * multistart after it (later jobs already running are stopped and their results disregarded).
 * Results are judged in job order, whatever order the jobs finish in: mswinner fires when a job's
 * local solution becomes the best so far (lowest objective in the problem's sense among the
 * solutions found; a tie keeps the earlier), so the result and the mswinner events are those of one
 * thread. The best solution found is the result of the solve. The time limit and QLVOinterrupt
 * bound the whole multistart (jobs not started by then are not solved; the result is then STOPPED
 * with that reason). Starting values: colind and initial give values of columns; initial without colind gives
 * the first n columns; colind without initial gives random values to those columns. Random values
 * are uniform within the column's bounds, within 10 * max(1, |start|) of the starting value where a
 * bound is infinite, rounded on integer columns; they are reproducible from control RANDOMSEED.
 * Presets: kQlvoMsPresetRandom: maxjobs jobs from random starting points of every column;
 * kQlvoMsPresetRandomFeasible: the same, each job's point the least infeasible of 10 random points.
 * A custom preset tops every job of the preset up with the starting values and controls given.
 * QLVOmsclear forgets every job (and data pointer). A copy of the problem does not take its jobs. */
enum { kQlvoMsPresetRandom = 1, kQlvoMsPresetRandomFeasible = 2 };
QLVO_API int QLVO_CC QLVOmsaddjob(QLVOprob prob, const char *description, int ninit, const int *colind,
                                  const double *initial, int nint, const int *intids, const int *intvals, int ndbl,
                                  const int *dblids, const double *dblvals, void *data);
QLVO_API int QLVO_CC QLVOmsaddjob_witharraysizes(QLVOprob prob, const char *description, int ninit,
                                                 const int *colind, int64_t colind_n, const double *initial,
                                                 int64_t initial_n, int nint, const int *intids, int64_t intids_n,
                                                 const int *intvals, int64_t intvals_n, int ndbl, const int *dblids,
                                                 int64_t dblids_n, const double *dblvals, int64_t dblvals_n,
                                                 void *data);
QLVO_API int QLVO_CC QLVOmsaddpreset(QLVOprob prob, const char *description, int preset, int maxjobs, void *data);
QLVO_API int QLVO_CC QLVOmsaddcustompreset(QLVOprob prob, const char *description, int preset, int maxjobs,
                                           int ninit, const int *colind, const double *initial, int nint,
                                           const int *intids, const int *intvals, int ndbl, const int *dblids,
                                           const double *dblvals, void *data);
QLVO_API int QLVO_CC QLVOmsaddcustompreset_witharraysizes(QLVOprob prob, const char *description, int preset,
                                                         int maxjobs, int ninit, const int *colind, int64_t colind_n,
                                                         const double *initial, int64_t initial_n, int nint,
                                                         const int *intids, int64_t intids_n, const int *intvals,
                                                         int64_t intvals_n, int ndbl, const int *dblids,
                                                         int64_t dblids_n, const double *dblvals, int64_t dblvals_n,
                                                         void *data);
QLVO_API int QLVO_CC QLVOmsclear(QLVOprob prob);
QLVO_API int QLVO_CC QSLPmsaddjob(QSLPprob nlp, const char *description, int ninit, const int *colind,
                                  const double *initial, int nint, const int *intids, const int *intvals, int ndbl,
                                  const int *dblids, const double *dblvals, void *data);
QLVO_API int QLVO_CC QSLPmsaddpreset(QSLPprob nlp, const char *description, int preset, int maxjobs, void *data);
QLVO_API int QLVO_CC QSLPmsaddcustompreset(QSLPprob nlp, const char *description, int preset, int maxjobs, int ninit,
                                           const int *colind, const double *initial, int nint, const int *intids,
                                           const int *intvals, int ndbl, const int *dblids, const double *dblvals,
                                           void *data);
QLVO_API int QLVO_CC QSLPmsclear(QSLPprob nlp);

/* Forgets the SLP data (determining row, starting value) of the columns. */
QLVO_API int QLVO_CC QSLPdelvars(QSLPprob nlp, int n, const int *cols);
/* Two-call: *n the count of nonlinear coefficients; rows/cols (each may be NULL) their positions. */
QLVO_API int QLVO_CC QSLPgetcoefs(QSLPprob nlp, int *n, int *rows, int *cols);
/* Deletes the coefficients at (rows[k], cols[k]) (column -1 and -1000 both mean "no column");
 * kQlvoErrNotFound when one is absent (the earlier ones are deleted). */
QLVO_API int QLVO_CC QSLPdelcoefs(QSLPprob nlp, int n, const int *rows, const int *cols);

/* Nonlinear coefficients: coefficient k is factor[k] times its formula in row rowind[k] and column
 * colind[k] (-1 or -1000: no column, the formula alone). Its tokens are type/value
 * [formulastart[k], formulastart[k+1]) (ncoefs+1 starts), in parsed (postfix, parsed = 1) or
 * unparsed (parsed = 0) form; a type 10 token is a column, its value the column index. factor may
 * be NULL (1). Rows and columns are checked before anything is stored. Deleting rows drops their
 * coefficients; deleting a column a coefficient or formula uses is refused, other columns are
 * renumbered in the formulas. Attribute QSLP_COEFFICIENTS counts them, QSLP_NONCONSTANTCOEFFS those whose
 * formula refers to a column. */
QLVO_API int QLVO_CC QSLPaddcoefs(QSLPprob nlp, int ncoefs, const int *rowind, const int *colind, const double *factor,
                                  const int *formulastart, int parsed, const int *type, const double *value);
/* Stored coefficient number index (0 .. QSLP_COEFFICIENTS-1, in the order added): any output may be
 * NULL; type/value receive the *ntokens tokens when maxtokens is at least their count. */
QLVO_API int QLVO_CC QSLPgetnlcoef(QSLPprob nlp, int index, int *row, int *col, double *factor, int *parsed,
                                   int maxtokens, int *ntokens, int *type, double *value);

/* Formulas as text (slp/text.cpp): the infix syntax of the module's printer. Numbers; columns by name
 * (between single quotes, '' for a quote, when the name holds a blank, one of + - * / ^ ( ) , ' # or
 * starts with a digit or "."; "#k" is column k); + - * / and ** (also ^), right-associative and
 * binding tighter than a unary minus (-x ** 2 = -(x ** 2); "-2" is the constant -2); brackets;
 * functions abs acos asin atan cos erf erfc exp log log10 max min prod pwl sign sin sqrt sum tan (any
 * case), user functions by name or "#k(...)". Texts are printed in this syntax and read back to the
 * same tokens. Token lists: parsed = 1 postfix (a function: 22, its arguments last to first, the
 * function), parsed = 0 infix (the items of the text in order: 21 and 23 brackets, a function token
 * followed by 22, 24 between arguments); both are checked, stored postfix, and ended by one end token.
 * Errors name the place: "formula \"x +\": an operand expected at character 4". */

/* Row formulas (slp/formulas.cpp): one per row, added to the row's activity (a second replaces the
 * first; load drops every formula first). Two-call getters: with null arrays / buffer only the count
 * (end token included) / the length (NUL excluded); a row without a formula gives 0 and "". The rows
 * list is ascending. Evaluation: at the current solution, else the starting values (kQlvoErrEvaluation
 * when the formula cannot be evaluated there). */
QLVO_API int QLVO_CC QLVOnlpaddformulas_witharraysizes(QLVOprob prob, int n, const int *rowind, int64_t rowind_n,
                                                       const int *formulastart, int64_t formulastart_n, int parsed,
                                                       const int *type, int64_t type_n, const double *value,
                                                       int64_t value_n);
QLVO_API int QLVO_CC QLVOnlploadformulas_witharraysizes(QLVOprob prob, int n, const int *rowind, int64_t rowind_n,
                                                        const int *formulastart, int64_t formulastart_n, int parsed,
                                                        const int *type, int64_t type_n, const double *value,
                                                        int64_t value_n);
/* Without counts: the tokens up to their end token. */
QLVO_API int QLVO_CC QLVOnlpchgformula(QLVOprob prob, int row, int parsed, const int *type, const double *value);
QLVO_API int QLVO_CC QLVOnlpchgformula_witharraysizes(QLVOprob prob, int row, int parsed, const int *type,
                                                      int64_t type_n, const double *value, int64_t value_n);
QLVO_API int QLVO_CC QLVOnlpchgformulastr(QLVOprob prob, int row, const char *formula);
QLVO_API int QLVO_CC QLVOnlpgetformula(QLVOprob prob, int row, int parsed, int maxtokens, int *ntokens, int *type,
                                       double *value);
QLVO_API int QLVO_CC QLVOnlpgetformula_witharraysizes(QLVOprob prob, int row, int parsed, int maxtokens, int *ntokens,
                                                      int *type, int64_t type_n, double *value, int64_t value_n);
QLVO_API int QLVO_CC QLVOnlpgetformulastr(QLVOprob prob, int row, char *buf, int size, int *length);
QLVO_API int QLVO_CC QLVOnlpgetformularows(QLVOprob prob, int *n, int *rows);
QLVO_API int QLVO_CC QLVOnlpgetformularows_witharraysizes(QLVOprob prob, int *n, int *rows, int64_t rows_n);
QLVO_API int QLVO_CC QLVOnlpdelformulas_witharraysizes(QLVOprob prob, int n, const int *rowind, int64_t rowind_n);
QLVO_API int QLVO_CC QLVOnlpevaluateformula(QLVOprob prob, int parsed, const int *type, const double *values,
                                            double *result);
QLVO_API int QLVO_CC QLVOnlpevaluateformula_witharraysizes(QLVOprob prob, int parsed, const int *type, int64_t type_n,
                                                           const double *values, int64_t values_n, double *result);

/* Nonlinear coefficients by position (slp/coefs.cpp): factor times the formula at (row, col); col -1
 * or -1000: no column (the term alone). The term adds factor * formula(x) * x[col] to the row's
 * activity, and the nonlinear solver linearises it with the formula's derivatives. A position names
 * every coefficient stored there (QSLPaddcoefs may put several column-less terms into one row): add
 * and change replace them by one (a null factor keeps the first one's factor, 1 when new), a read gives
 * the one stored or, for several, their sum as one formula (each term times its factor) with factor 1,
 * an evaluation the sum of factor * formula at the current solution (else the starting
 * values); kQlvoErrNotFound for an empty position. Load drops every coefficient first. */
QLVO_API int QLVO_CC QLVOslploadcoefs_witharraysizes(QLVOprob prob, int n, const int *rowind, int64_t rowind_n,
                                                     const int *colind, int64_t colind_n, const double *factor,
                                                     int64_t factor_n, const int *formulastart,
                                                     int64_t formulastart_n, int parsed, const int *type,
                                                     int64_t type_n, const double *coef, int64_t coef_n);
QLVO_API int QLVO_CC QLVOslpaddcoefs_witharraysizes(QLVOprob prob, int n, const int *rowind, int64_t rowind_n,
                                                    const int *colind, int64_t colind_n, const double *factor,
                                                    int64_t factor_n, const int *formulastart, int64_t formulastart_n,
                                                    int parsed, const int *type, int64_t type_n, const double *value,
                                                    int64_t value_n);
QLVO_API int QLVO_CC QLVOslpchgcoef(QLVOprob prob, int row, int col, const double *factor, int parsed, const int *type,
                                    const double *value);
QLVO_API int QLVO_CC QLVOslpchgcoef_witharraysizes(QLVOprob prob, int row, int col, const double *factor, int parsed,
                                                   const int *type, int64_t type_n, const double *value,
                                                   int64_t value_n);
QLVO_API int QLVO_CC QLVOslpchgcoefstr(QLVOprob prob, int row, int col, const double *factor, const char *formula);
QLVO_API int QLVO_CC QLVOslpdelcoefs_witharraysizes(QLVOprob prob, int n, const int *rowind, int64_t rowind_n,
                                                    const int *colind, int64_t colind_n);
QLVO_API int QLVO_CC QLVOslpgetcoefs(QLVOprob prob, int *n, int *rows, int *cols);
QLVO_API int QLVO_CC QLVOslpgetcoefs_witharraysizes(QLVOprob prob, int *n, int *rows, int64_t rows_n, int *cols,
                                                    int64_t cols_n);
QLVO_API int QLVO_CC QLVOslpgetcoefformula(QLVOprob prob, int row, int col, double *factor, int parsed, int maxtokens,
                                           int *ntokens, int *type, double *value);
QLVO_API int QLVO_CC QLVOslpgetcoefformula_witharraysizes(QLVOprob prob, int row, int col, double *factor, int parsed,
                                                          int maxtokens, int *ntokens, int *type, int64_t type_n,
                                                          double *value, int64_t value_n);
QLVO_API int QLVO_CC QLVOslpgetcoefstr(QLVOprob prob, int row, int col, double *factor, char *buf, int size,
                                       int *length);
QLVO_API int QLVO_CC QLVOslpevaluatecoef(QLVOprob prob, int row, int col, double *value);
/* The same on the companion. QSLPgetccoef always terminates the text within maxbytes (cut at a
 * character boundary); QSLPloadcoefs reads formulastart[n] tokens. */
QLVO_API int QLVO_CC QSLPloadcoefs(QSLPprob nlp, int n, const int *rowind, const int *colind, const double *factor,
                                   const int *formulastart, int parsed, const int *type, const double *value);
QLVO_API int QLVO_CC QSLPchgcoef(QSLPprob nlp, int row, int col, const double *factor, int parsed, const int *type,
                                 const double *value);
QLVO_API int QLVO_CC QSLPchgccoef(QSLPprob nlp, int row, int col, const double *factor, const char *formula);
QLVO_API int QLVO_CC QSLPgetccoef(QSLPprob nlp, int row, int col, double *factor, char *buf, int maxbytes);
QLVO_API int QLVO_CC QSLPgetcoefformula(QSLPprob nlp, int row, int col, double *factor, int parsed, int maxtokens,
                                        int *ntokens, int *type, double *value);
QLVO_API int QLVO_CC QSLPevaluatecoef(QSLPprob nlp, int row, int col, double *value);
QLVO_API int QLVO_CC QSLPevaluateformula(QSLPprob nlp, int parsed, const int *type, const double *value,
                                         double *result);

/* ------------------------------------------------------------------------------------------------ */
/* 14. Cut pool (cutpool.cpp)                                                                       */
/* ------------------------------------------------------------------------------------------------ */
/* Cuts are named by handles unique in the process; a handle whose cut was deleted (or that belongs to
 * another problem) gives kQlvoErrInvalidHandle, never a crash. Row types 'L' 'G' 'E'; start has ncuts
 * or ncuts+1 entries. Selection (cuttype, interp): interp -1 every cut, 1 type equal, 2 a bit in common,
 * 3 every bit of cuttype set. Managed cuts join the solved model as rows at every later solve (valid
 * inequalities leave the optimum unchanged); stored cuts wait in the pool for a node of a search.
 * Deleting a column deletes the pool cuts that use it. The node-level calls (QLVOaddcuts64,
 * QLVOloadcuts) need a node of a running search and fail with kQlvoErrNotAvailable outside one. */
typedef struct QLVOcut_s *QLVOcut;
QLVO_API int QLVO_CC QLVOaddmanagedcuts64_witharraysizes(QLVOprob prob, int globalvalid, int ncuts, const char *rowtype,
                                                         int64_t rowtype_n, const double *rhs, int64_t rhs_n,
                                                         const int64_t *start, int64_t start_n, const int *colind,
                                                         int64_t colind_n, const double *cutcoef, int64_t cutcoef_n);
/* nodups: 0 keep duplicates, 1 drop duplicates of a cut of the same type, 2 of any type (dropped cuts
 * get a NULL handle). handles may be NULL. */
QLVO_API int QLVO_CC QLVOstorecuts64_witharraysizes(QLVOprob prob, int ncuts, int nodups, const int *cuttype,
                                                    int64_t cuttype_n, const char *rowtype, int64_t rowtype_n,
                                                    const double *rhs, int64_t rhs_n, const int64_t *start,
                                                    int64_t start_n, QLVOcut *handles, int64_t handles_n,
                                                    const int *colind, int64_t colind_n, const double *cutcoef,
                                                    int64_t cutcoef_n);
QLVO_API int QLVO_CC QLVOaddcuts64_witharraysizes(QLVOprob prob, int ncuts, const int *cuttype, int64_t cuttype_n,
                                                  const char *rowtype, int64_t rowtype_n, const double *rhs,
                                                  int64_t rhs_n, const int64_t *start, int64_t start_n,
                                                  const int *colind, int64_t colind_n, const double *cutcoef,
                                                  int64_t cutcoef_n);
QLVO_API int QLVO_CC QLVOloadcuts_witharraysizes(QLVOprob prob, int cuttype, int interp, int ncuts,
                                                 const QLVOcut *cutind, int64_t cutind_n);
/* Node cuts: outside a node there are none; ncuts -1 (all) or 0 succeeds, naming a cut fails. */
QLVO_API int QLVO_CC QLVOdelcuts_witharraysizes(QLVOprob prob, int keepbasis, int cuttype, int interp, double delta,
                                                int ncuts, const QLVOcut *cutind, int64_t cutind_n);
/* Pool cuts: ncuts -1 deletes every selected cut, else the listed ones (all checked first). */
QLVO_API int QLVO_CC QLVOdelcpcuts_witharraysizes(QLVOprob prob, int cuttype, int interp, int ncuts,
                                                  const QLVOcut *cutind, int64_t cutind_n);
/* Active node cuts: none outside a node (*ncuts = 0). */
QLVO_API int QLVO_CC QLVOgetcutlist_witharraysizes(QLVOprob prob, int cuttype, int interp, int *ncuts, int maxcuts,
                                                   QLVOcut *cutind, int64_t cutind_n);
/* The root cuts the last search of the library's own took into its LP (for the library's tests): a
 * line each, "L side" or "G side" then "column:value" entries. Two-call: *bytes is the text's length;
 * up to maxbytes - 1 bytes of it are copied and terminated. */
QLVO_API int QLVO_CC QLVOsearchrootcuts_internal(QLVOprob prob, char *text, int64_t maxbytes, int64_t *bytes);
/* Pool cuts of the selection violated by at least delta at the current solution (delta <= -1e20: all,
 * no solution needed), with their violations (activity - rhs for 'L', rhs - activity for 'G', the
 * distance for 'E'). Two-call: *ncuts is the full count; at most maxcuts entries are written. */
QLVO_API int QLVO_CC QLVOgetcpcutlist_witharraysizes(QLVOprob prob, int cuttype, int interp, double delta, int *ncuts,
                                                     int maxcuts, QLVOcut *cutind, int64_t cutind_n, double *viol,
                                                     int64_t viol_n);
/* Two-call: start (ncuts+1 entries) always; colind / cutcoef when maxcoefs > 0. */
QLVO_API int QLVO_CC QLVOgetcpcuts64_witharraysizes(QLVOprob prob, const QLVOcut *cutind, int64_t cutind_n, int ncuts,
                                                    int64_t maxcoefs, int *cuttype, int64_t cuttype_n, char *rowtype,
                                                    int64_t rowtype_n, int64_t *start, int64_t start_n, int *colind,
                                                    int64_t colind_n, double *cutcoef, int64_t cutcoef_n, double *rhs,
                                                    int64_t rhs_n);
/* rhs - activity at the current solution (kQlvoErrNotAvailable without one). */
QLVO_API int QLVO_CC QLVOgetcutslack(QLVOprob prob, QLVOcut cut, double *slack);
/* Row of each cut in the node problem: -1 outside a node. */
QLVO_API int QLVO_CC QLVOgetcutmap_witharraysizes(QLVOprob prob, int ncuts, const QLVOcut *cuts, int64_t cuts_n,
                                                  int *cutmap, int64_t cutmap_n);

/* ------------------------------------------------------------------------------------------------ */
/* 15. Solve callbacks (callbacks.cpp)                                                               */
/* ------------------------------------------------------------------------------------------------ */
/* One registration list per kind. QLVOaddcb<kind>(prob, fn, userdata, priority) adds a registration;
 * the pair (fn, userdata) identifies it (the same pair may be added twice: two registrations).
 * QLVOremovecb<kind>(prob, fn, userdata) removes the newest matching registration (kQlvoErrNotFound
 * when none matches; fn NULL matches every function, userdata is then ignored: every registration of
 * the kind goes). Registrations are called in priority order, higher first, then oldest first, on the
 * thread that called the solve, never after their removal has returned. During the call the handle
 * accepts reads, control changes, QLVOinterrupt and the callback getters; model changes fail with
 * kQlvoErrDuringSolve. A nonzero int returned by lplog, miplog, cutlog, barlog or checktime stops the
 * solve (stop reason kQlvoStopUser).
 * When they are called:
 *   lplog          every 100 simplex iterations of an LP (also the LPs of the library's own search)
 *   miplog         every MIP log line of HiGHS
 *   cutlog         once, after the cut rounds at the root of a MIP
 *   barlog         every interior-point iteration; bariteration the same, *action nonzero stops
 *   intsol         every improving MIP solution; QLVOgetcallbacksolution/slacks read it
 *   message        every message line of the problem (msgtype <= 0: flush, msg "")
 *   mipthread      once when a MIP search starts, with the handle of its worker (the problem
 *                  itself: HiGHS's parallel workers are not exposed; attribute MIPTHREADID 0);
 *                  destroymt once when it ends
 *   presolve       once per HiGHS run, before it starts (the library keeps no presolved model)
 *   beforeobjective, afterobjective  around each priority level of a solve with several objectives
 *   checktime      about once a second during a HiGHS run
 *   gapnotify      during a MIP, once a gap target (controls 7707-7710) is met; the four values
 *                  written back become the new targets
 *   usersolnotify  once per QLVOaddmipsol solution when its fate is known: status 0 passed to the
 *                  MIP search, 1 rejected (not feasible for the model), 2 not used (an LP solve or the
 *                  library's own search); before the run starts
 *   optnode, prenode, infnode, nodecutoff, newnode, nodelpsolved, cutround, preintsol,
 *   chgbranchobject: from the library's own branch-and-bound search only
 *   computerestart: never (HiGHS neither exposes nor reports restarts)
 *   slp*, ms*, nlpcoefevalerror: from the nonlinear solver (QLVOnlpoptimize, and QLVOoptimize when it
 *                  takes the nonlinear solver) and multistart:
 *     slpconstruct     once the linearisation is first built at the starting point: 0 goes on, -1 or -2
 *                      rebuilds it and calls again, anything else fails the solve
 *     slpiterstart     at the start of each SLP iteration; slpiterend at its end (also after the last
 *                      one); a nonzero result stops the solve (stop reason kQlvoStopUser)
 *     slpitervar       at the end of each iteration, once per column with a nonlinear part; its
 *                      result is the column's convergence verdict (slp column info 8), nonzero
 *                      replacing the solver's own (1 converged, -1 not); the solver's test is its own
 *     slppreupdatelinearization  before each iteration's linearisation: called with 1, 2, ... while
 *                      it writes a nonzero *when (at most 100 calls), then once with -1
 *     slpcascadestart, slpcascadevar / slpcascadevarfail (one of the two per column), slpdrcol,
 *     slpcascadeend    around each cascading pass (at the start and at every trial point); a nonzero
 *                      cascadestart skips the pass, a nonzero cascadevar(fail) the columns left;
 *                      slpdrcol before each column with (column, the other column of its row with
 *                      the largest partial derivative or -1, that column's value, &newvalue, the
 *                      column's bounds): positive holds the column at *newvalue (also in every later
 *                      subproblem), negative releases a held column
 *     slpintsol        at each integer solution of a problem with integer columns (the continuous
 *                      columns converged with the integers fixed)
 *     nlpcoefevalerror when a formula cannot be evaluated (row, and the coefficient's column or -1;
 *                      row -1 for the objective); at the start the solve then fails with
 *                      kQlvoErrEvaluation, at a trial point the step is shortened; nonzero stops
 *     msjobstart, msjobend, mswinner: see QLVOmsaddjob. */
#define QLVO_CALLBACK_KINDS(X)                                                                                     \
    X(0, lplog, int, (QLVOprob prob, void *userdata))                                                              \
    X(1, miplog, int, (QLVOprob prob, void *userdata))                                                             \
    X(2, cutlog, int, (QLVOprob prob, void *userdata))                                                             \
    X(3, barlog, int, (QLVOprob prob, void *userdata))                                                             \
    X(4, optnode, void, (QLVOprob prob, void *userdata, int *infeasible))                                          \
    X(5, prenode, void, (QLVOprob prob, void *userdata, int *infeasible))                                          \
    X(6, infnode, void, (QLVOprob prob, void *userdata))                                                           \
    X(7, nodecutoff, void, (QLVOprob prob, void *userdata, int node))                                              \
    X(8, intsol, void, (QLVOprob prob, void *userdata))                                                            \
    X(9, preintsol, void, (QLVOprob prob, void *userdata, int soltype, int *reject, double *cutoff))               \
    X(10, message, void, (QLVOprob prob, void *userdata, const char *msg, int len, int msgtype))                   \
    X(11, mipthread, void, (QLVOprob prob, void *userdata, QLVOprob worker))                                       \
    X(12, destroymt, void, (QLVOprob prob, void *userdata))                                                        \
    X(13, bariteration, void, (QLVOprob prob, void *userdata, int *action))                                        \
    X(14, presolve, void, (QLVOprob prob, void *userdata))                                                         \
    X(15, newnode, void, (QLVOprob prob, void *userdata, int parentnode, int node, int branch))                    \
    X(16, chgbranchobject, void,                                                                                   \
      (QLVOprob prob, void *userdata, QLVObranchobject obranch, QLVObranchobject *newobject))                      \
    X(17, gapnotify, void,                                                                                         \
      (QLVOprob prob, void *userdata, double *relgap, double *absgap, double *absobj, double *absbound))           \
    X(18, usersolnotify, void, (QLVOprob prob, void *userdata, const char *solname, int status))                   \
    X(19, nodelpsolved, void, (QLVOprob prob, void *userdata))                                                     \
    X(20, computerestart, void, (QLVOprob prob, void *userdata))                                                   \
    X(21, beforeobjective, void, (QLVOprob prob, void *userdata))                                                  \
    X(22, afterobjective, void, (QLVOprob prob, void *userdata))                                                   \
    X(23, checktime, int, (QLVOprob prob, void *userdata))                                                         \
    X(24, cutround, void, (QLVOprob prob, void *userdata, int ifquelvocuts, int *action))                          \
    X(25, slpcascadeend, int, (QLVOprob prob, void *userdata))                                                     \
    X(26, slpcascadestart, int, (QLVOprob prob, void *userdata))                                                   \
    X(27, slpcascadevar, int, (QLVOprob prob, void *userdata, int col))                                            \
    X(28, slpcascadevarfail, int, (QLVOprob prob, void *userdata, int col))                                        \
    X(29, slpconstruct, int, (QLVOprob prob, void *userdata))                                                      \
    X(30, slpintsol, int, (QLVOprob prob, void *userdata))                                                         \
    X(31, slpiterend, int, (QLVOprob prob, void *userdata))                                                        \
    X(32, slpiterstart, int, (QLVOprob prob, void *userdata))                                                      \
    X(33, slpitervar, int, (QLVOprob prob, void *userdata, int col))                                               \
    X(34, slpdrcol, int,                                                                                           \
      (QLVOprob prob, void *userdata, int col, int drcol, double drval, double *newvalue, double vlb, double vub)) \
    X(35, msjobstart, int, (QLVOprob prob, void *userdata, void *job, const char *desc, int *status))              \
    X(36, msjobend, int, (QLVOprob prob, void *userdata, void *job, const char *desc, int *status))                \
    X(37, mswinner, int, (QLVOprob prob, void *userdata, void *job, const char *desc))                             \
    X(38, nlpcoefevalerror, int, (QLVOprob prob, void *userdata, int row, int col))                                \
    X(39, slppreupdatelinearization, int, (QLVOprob prob, void *userdata, int *when))
#define QLVO_CALLBACK_KIND_COUNT 40

/* Kind numbers: kQlvoCb<name>. */
#define QLVO_CB_KIND_ENUM(kind, name, ret, params) kQlvoCb##name = kind,
enum { QLVO_CALLBACK_KINDS(QLVO_CB_KIND_ENUM) };
#undef QLVO_CB_KIND_ENUM

/* The function type QLVOcb<name> of each kind, and its registration and removal. */
#define QLVO_CB_DECLARE(kind, name, ret, params)                                                        \
    typedef ret(QLVO_CC *QLVOcb##name) params;                                                          \
    QLVO_API int QLVO_CC QLVOaddcb##name(QLVOprob prob, QLVOcb##name fn, void *userdata, int priority); \
    QLVO_API int QLVO_CC QLVOremovecb##name(QLVOprob prob, QLVOcb##name fn, void *userdata);
QLVO_CALLBACK_KINDS(QLVO_CB_DECLARE)
#undef QLVO_CB_DECLARE
/* Mutes (muted 1) or unmutes (0) the problem's message callbacks registered with this (fn, userdata) pair: a
 * muted registration is not called. A solve produces the solver's log only when it has a reader (control
 * OUTPUTLOG not 0, and a log file, an unmuted message callback or a global handler that takes the problem's
 * messages): with none, the solver's output is switched off. Allowed at any time, also while another thread
 * solves the problem (the log of that solve is decided at its start). kQlvoErrNotFound if nothing matches. */
QLVO_API int QLVO_CC QLVOsetcbmessagemuted(QLVOprob prob, QLVOcbmessage fn, void *userdata, int muted);

/* The older kinds of the nonlinear companion (64-85): QSLPsetcb<name>(nlp, fn, userdata) adds a
 * registration (each call one more; no priority: called in the order they were made; no removal:
 * they end with the problem). The function gets the companion's handle, then the user data. They are
 * called where the current kind of the same event is called: cascadeend, cascadestart, cascadevar,
 * cascadevarfail, construct, drcol, iterend, iterstart, itervar, preupdatelinearization, intsol as
 * slp<name>; coefevalerror as nlpcoefevalerror; msjobstart, msjobend, mswinner as theirs; slpstart and
 * slpend around each nonlinear solve; message with every message line of the problem (after the
 * current message kind). destroy is accepted and never called (the companion goes with its problem).
 * slpnode, optnode and prenode are refused (kQlvoErrNotSupported): the nonlinear solver has no nodes. */
#define QSLP_CALLBACK_KINDS(X)                                                                                    \
    X(64, cascadeend, int, (QSLPprob nlp, void *userdata))                                                        \
    X(65, cascadestart, int, (QSLPprob nlp, void *userdata))                                                      \
    X(66, cascadevar, int, (QSLPprob nlp, void *userdata, int col))                                               \
    X(67, cascadevarfail, int, (QSLPprob nlp, void *userdata, int col))                                           \
    X(68, coefevalerror, int, (QSLPprob nlp, void *userdata, int row, int col))                                   \
    X(69, construct, int, (QSLPprob nlp, void *userdata))                                                         \
    X(70, destroy, int, (QSLPprob nlp, void *userdata))                                                           \
    X(71, drcol, int,                                                                                             \
      (QSLPprob nlp, void *userdata, int col, int drcol, double drval, double *newvalue, double vlb, double vub)) \
    X(72, iterend, int, (QSLPprob nlp, void *userdata))                                                           \
    X(73, iterstart, int, (QSLPprob nlp, void *userdata))                                                         \
    X(74, itervar, int, (QSLPprob nlp, void *userdata, int col))                                                  \
    X(75, msjobend, int, (QSLPprob nlp, void *userdata, void *job, const char *desc, int *status))                \
    X(76, msjobstart, int, (QSLPprob nlp, void *userdata, void *job, const char *desc, int *status))              \
    X(77, mswinner, int, (QSLPprob nlp, void *userdata, void *job, const char *desc))                             \
    X(78, preupdatelinearization, int, (QSLPprob nlp, void *userdata, int *when))                                 \
    X(79, slpend, int, (QSLPprob nlp, void *userdata))                                                            \
    X(80, slpnode, int, (QSLPprob nlp, void *userdata, int *infeasible))                                          \
    X(81, slpstart, int, (QSLPprob nlp, void *userdata))                                                          \
    X(82, message, void, (QSLPprob nlp, void *userdata, const char *msg, int len, int msgtype))                   \
    X(83, intsol, int, (QSLPprob nlp, void *userdata))                                                            \
    X(84, optnode, int, (QSLPprob nlp, void *userdata, int *infeasible))                                          \
    X(85, prenode, int, (QSLPprob nlp, void *userdata, int *infeasible))

/* Kind numbers: kQslpCb<name>; the function type QSLPcb<name> and its registration. */
#define QSLP_CB_KIND_ENUM(kind, name, ret, params) kQslpCb##name = kind,
enum { QSLP_CALLBACK_KINDS(QSLP_CB_KIND_ENUM) };
#undef QSLP_CB_KIND_ENUM
#define QSLP_CB_DECLARE(kind, name, ret, params) \
    typedef ret(QLVO_CC *QSLPcb##name) params;   \
    QLVO_API int QLVO_CC QSLPsetcb##name(QSLPprob nlp, QSLPcb##name fn, void *userdata);
QSLP_CALLBACK_KINDS(QSLP_CB_DECLARE)
#undef QSLP_CB_DECLARE

/* ------------------------------------------------------------------------------------------------ */
/* 16. Branching objects (search/branchobj.cpp)                                                            */
/* ------------------------------------------------------------------------------------------------ */
/* A branching object lists branches (numbered from 0), each with column bounds (type 'L' lower, 'U'
 * upper), rows ('L' 'G' 'E') and pool cuts, a priority (lower first) and a preferred branch.
 * QLVO_bo_store inside a node callback of the library's own search hands it to the search, which
 * branches on it at that node (one child per branch, the preferred one first: the branch's bounds,
 * rows and cuts hold in that child and below); stored outside a solve, it waits for the root of the
 * next MIP search (a MIP solve with stored objects runs the library's own search). The object then
 * belongs to the library and its handle is gone. During a solve but not at a node of the search, or
 * when QLVO_bo_validate finds a fault, *status is nonzero and the caller keeps the handle.
 * Validation status: 0 valid, 1 no branch, 2 a column out of range, 3 a bound or row type unknown,
 * 4 a value not finite, 6 a cut no longer in the pool; QLVO_bo_store's status 5: a solve runs and
 * no node of the search can take it. Ids are serial numbers per problem. Column indices are those
 * of the problem (original and presolved columns are the same here). Errors of the calls on an
 * object are recorded on its problem and read with QLVO_bo_getlasterror. */
QLVO_API int QLVO_CC QLVO_bo_create(QLVObranchobject *bo, QLVOprob prob, int isoriginal);
QLVO_API int QLVO_CC QLVO_bo_destroy(QLVObranchobject bo);
QLVO_API int QLVO_CC QLVO_bo_store(QLVObranchobject bo, int *status);
QLVO_API int QLVO_CC QLVO_bo_addbranches(QLVObranchobject bo, int nbranches);
QLVO_API int QLVO_CC QLVO_bo_getbranches(QLVObranchobject bo, int *nbranches);
QLVO_API int QLVO_CC QLVO_bo_setpriority(QLVObranchobject bo, int priority);
QLVO_API int QLVO_CC QLVO_bo_setpreferredbranch(QLVObranchobject bo, int branch);
/* The plain forms take n (nrows, ncoefs, ncuts) entries per array; n = 0 adds nothing, a negative
 * count is refused. */
QLVO_API int QLVO_CC QLVO_bo_addbounds(QLVObranchobject bo, int branch, int n, const char *bndtype, const int *colind,
                                       const double *bndval);
QLVO_API int QLVO_CC QLVO_bo_addbounds_witharraysizes(QLVObranchobject bo, int branch, int n, const char *bndtype,
                                                      int64_t bndtype_n, const int *colind, int64_t colind_n,
                                                      const double *bndval, int64_t bndval_n);
/* Two-call: *n = the branch's bound count; at most maxbounds (capacity) entries are written into the
 * arrays given (each may be NULL). */
QLVO_API int QLVO_CC QLVO_bo_getbounds(QLVObranchobject bo, int branch, int *n, int maxbounds, char *bndtype,
                                       int *colind, double *bndval);
QLVO_API int QLVO_CC QLVO_bo_getbounds_witharraysizes(QLVObranchobject bo, int branch, int *n, int capacity,
                                                      char *bndtype, int64_t bndtype_n, int *colind, int64_t colind_n,
                                                      double *bndval, int64_t bndval_n);
/* start has one entry per row (row r: start[r] up to start[r+1], the last up to ncoefs); a closing
 * entry, when given, is not read. Columns repeated in a row are summed. */
QLVO_API int QLVO_CC QLVO_bo_addrows(QLVObranchobject bo, int branch, int nrows, int ncoefs, const char *rowtype,
                                     const double *rhs, const int *start, const int *colind, const double *rowcoef);
QLVO_API int QLVO_CC QLVO_bo_addrows_witharraysizes(QLVObranchobject bo, int branch, int m, int k, const char *rowtype,
                                                    int64_t rowtype_n, const double *rhs, int64_t rhs_n,
                                                    const int *start, int64_t start_n, const int *colind,
                                                    int64_t colind_n, const double *rowcoef, int64_t rowcoef_n);
/* Two-call: *nrows and *ncoefs = the branch's counts; at most maxrows rows (type, rhs, start: one entry
 * per row) and maxcoefs coefficients are written into the arrays given (each may be NULL). */
QLVO_API int QLVO_CC QLVO_bo_getrows(QLVObranchobject bo, int branch, int *nrows, int maxrows, int *ncoefs,
                                     int maxcoefs, char *rowtype, double *rhs, int *start, int *colind,
                                     double *rowcoef);
QLVO_API int QLVO_CC QLVO_bo_getrows_witharraysizes(QLVObranchobject bo, int branch, int *nrows, int maxrows,
                                                    int *ncoefs, int maxcoefs, char *rowtype, int64_t rowtype_n,
                                                    double *rhs, int64_t rhs_n, int *start, int64_t start_n,
                                                    int *colind, int64_t colind_n, double *rowcoef, int64_t rowcoef_n);
/* Pool cuts of the object's problem (a stale handle is refused). */
QLVO_API int QLVO_CC QLVO_bo_addcuts(QLVObranchobject bo, int branch, int ncuts, const QLVOcut *cutind);
QLVO_API int QLVO_CC QLVO_bo_addcuts_witharraysizes(QLVObranchobject bo, int branch, int ncuts, const QLVOcut *cutind,
                                                    int64_t cutind_n);
/* Last error of the object's problem: code and text (at most size-1 bytes and a NUL; len, when not
 * NULL, receives the full length). Any argument but bo may be NULL. */
QLVO_API int QLVO_CC QLVO_bo_getlasterror(QLVObranchobject bo, int *code, char *buf, int size, int *len);
/* 1 when the object's columns are those of the original problem, 0 for the presolved problem. */
QLVO_API int QLVO_CC QLVO_bo_getisoriginal(QLVObranchobject bo, int *isoriginal);
QLVO_API int QLVO_CC QLVO_bo_getid(QLVObranchobject bo, int *id);
QLVO_API int QLVO_CC QLVO_bo_validate(QLVObranchobject bo, int *status);

/* ------------------------------------------------------------------------------------------------ */
/* 18. Problem files                                                                                */
/* ------------------------------------------------------------------------------------------------ */
/* Two text formats hold everything a problem's model holds: MPS (read free or fixed, written free with
 * the fields at the fixed positions whenever they fit) and LP. Writing then reading gives back the same
 * model: numbers are written in their shortest exact form, and items whose names the format cannot
 * carry (empty, with blanks, duplicated; in LP also operator characters, a leading digit or '.', or a
 * keyword) are written under their default name ("R3", "C7" ...; a suffix "_1" ... keeps them unique).
 *
 * File names. Reading: with flag 'v' the name is used as it is; otherwise a name that ends in none of
 * .mps, .lp, .mps.gz, .lp.gz gets ".lp" (flag 'l'), else ".mps" when that file exists, else ".lp" (and
 * ".gz" after it with 'z'). The format is LP with 'l' or a name ending in .lp / .lp.gz, MPS otherwise;
 * a name ending in .gz (or flag 'z') is read through zlib. Writing: the name "" means the problem's
 * name; a name ending in .mps, .lp, .mps.gz or .lp.gz is used as it is and its ending gives the format
 * (and compression); otherwise, without 'v', ".mps" or ".lp" (and ".gz" with 'z') is appended.
 *
 * MPS conventions. The first N row is objective 0 (OBJNAME may name another one); further N rows are
 * free rows of the problem. The right-hand side of an objective row is minus its constant. OBJSENSE
 * MAX / MIN. Columns between MARKER 'INTORG' and 'INTEND' are integer with bounds [0, +inf) unless
 * stated. Bounds: UP LO FX FR MI PL, BV (binary, [0, 1]), LI UI (integer), SC (semi-continuous, the
 * value is its upper bound; on an integer column semi-integer), SI (semi-integer); MI leaves the upper
 * bound alone; a negative UP on a column whose lower bound is not stated makes it -inf. Only the first
 * bound and range set are read; the RHS set is the one named by control QLVO_MPSRHSNAME, else the first.
 * RANGES: L [rhs - |r|, rhs], G [rhs, rhs + |r|], E [rhs, rhs + r] (r > 0) or [rhs + r, rhs] (r < 0).
 * QUADOBJ gives one triangle of Q in c'x + 1/2 x'Qx, QMATRIX all of Q; QCMATRIX <row> gives all of the
 * row's matrix in x'Qx (no one-half). SOS: " S1 SOS <name> [priority]" then "[<name>] <column> <ref>".
 * INDICATORS: " IF <row> <column> 1|0". Our additions: bound types PI (partial integer, the value is its
 * integer limit) and SL (threshold of a semi-continuous / semi-integer column, when the rule below does
 * not give it); section OBJECTIVES after ROWS, one line per objective in order,
 * "<name> [PRIORITY p] [WEIGHT w] [ABSTOL a] [RELTOL r]": the objective row's name sets the attributes
 * of objective 0, a new name declares the next objective (its coefficients then follow in COLUMNS and
 * minus its constant in RHS, as for objective 0).
 *
 * LP conventions. "Minimize" or "Maximize" then the objectives: "[name:] [priority = p] [weight = w]
 * [abstol = a] [reltol = r] terms", a label starting the next objective; only the first may have the
 * quadratic part "+ [ 2 x ^ 2 + 4 x * y ] / 2"; a number alone is the constant. "Subject To": rows
 * "[name:] terms <=|>=|= rhs", ranged rows "lo <= terms <= up" (an N row is "-inf <= terms <= inf"),
 * quadratic parts "[ x ^ 2 + 2 x * y ]" without one-half, indicators "[name:] b = 1 -> row" (or "= 0").
 * "Bounds": "x free", "x <= u", "l <= x", "l <= x <= u", "x = v" (inf / infinity allowed). "Generals",
 * "Binaries" (bounds [0, 1] unless stated), "Semi-continuous" (a column both there and in Generals is
 * semi-integer), "SOS": "[name:] S1:: x:1 y:2". Our additions: "Partial-integers" (names), "Limits"
 * ("x = v": threshold or integer limit, as SL / PI above) and "Ranges" ("row = r": the range of a row
 * written "terms <= rhs", used when "lo <= terms <= up" would not give the range back exactly). Columns
 * are numbered in order of first mention; "\Problem name: <name>" names the problem. The file ends with
 * "End".
 *
 * Semi-continuous thresholds (both formats): "x = 0 or t <= x <= u" is stated as the bounds t and u; so
 * a semi-continuous or semi-integer column whose threshold is not stated by SL / Limits takes a
 * positive lower bound as its threshold and keeps the lower bound 0.
 *
 * Not written: row marks (delayed rows, model cuts), directives, per-objective control overrides other
 * than the four attributes, limits of columns that are not semi-continuous, semi-integer or partial
 * integer, and (LP only) the right-hand side of an N row.
 *
 * Errors: the problem is left unchanged by a failed read; file errors and malformed files give
 * kQlvoErrFile with a text "<file>, line <n>: <reason>"; a truncated file (no ENDATA / End) is
 * malformed. Flags 'z' and names ending in .gz need zlib (kQlvoErrNotSupported without it). */

/* flags: 'l' LP format, 'v' name verbatim, 'z' compressed. Replaces the whole model and the problem's
 * name (the NAME line or LP problem name comment, else the file name without directory and extension). */
QLVO_API int QLVO_CC QLVOreadprob(QLVOprob prob, const char *filename, const char *flags);
/* flags: 'l' LP format (default MPS), 'o' one entry per line, 's' default names for every item, 't' no
 * header comment, 'v' name verbatim, 'z' compressed; 'n' and 'p' are accepted and change nothing (the
 * model is never scaled, and numbers are always written exactly). Row formulas and nonlinear
 * coefficients go into a section of their own (LP "Nonlinear", MPS "NONLINEAR"), one entry a line:
 * "F row formula", "C row column factor formula", "T row factor formula" (no column), the formula in
 * the text syntax with the file's column names; and the SLP data: "I column value" starting value,
 * "S row bits" row status, "D column row" determining row. The readers read it back (user functions
 * by the names registered with the problem read into; a column -1 comes back as -1000). */
QLVO_API int QLVO_CC QLVOwriteprob(QLVOprob prob, const char *filename, const char *flags);
/* As QLVOwriteprob on the main problem of the companion; flag 'g' is accepted as well. */
QLVO_API int QLVO_CC QSLPwriteprob(QSLPprob nlp, const char *filename, const char *flags);

/* Solution files. File names: "" means the problem's name; without 'v' the extension (".slx", ".sol",
 * ".csv", ".prt") and ".gz" with 'z' are appended unless the name already ends in them; a name ending
 * in ".gz" is compressed. Writing needs a solution (kQlvoErrNotAvailable). Items are written by name
 * when the name has no blank, comma or quote and finds the item back, else as "#k" (number k).
 *
 * slx text: "NAME <problem>", lines " C <column> <value>" and, by flag, " S <row> <slack>" ('s'),
 * " D <row> <dual>" ('d'), " R <column> <reduced cost>" ('r'), then "ENDATA"; 'l', 'm', 'p' are
 * accepted (one solution is kept; numbers are always exact). Reading: 'l' loads the values as the LP
 * solution (QLVOloadlpsol; unlisted columns 0), 'm' adds them as a MIP start (QLVOaddmipsol, listed
 * columns only), 'a' adds every NAME section as a MIP start; without these a problem with MIP entities
 * or sets takes a MIP start and another an LP solution. Errors name the file and line. */
QLVO_API int QLVO_CC QLVOreadslxsol(QLVOprob prob, const char *filename, const char *flags);
QLVO_API int QLVO_CC QLVOwriteslxsol(QLVOprob prob, const char *filename, const char *flags);
/* Binary solution ("QLVOBSOL", dimensions, x, slacks, duals and reduced costs when available, CRC-32).
 * Reading checks the dimensions against the problem; 'x' loads an LP solution, 'm' a MIP start
 * (default as for slx). */
QLVO_API int QLVO_CC QLVOreadbinsol(QLVOprob prob, const char *filename, const char *flags);
QLVO_API int QLVO_CC QLVOwritebinsol(QLVOprob prob, const char *filename, const char *flags);
/* Comma-separated listing: a header line, then one line per column ("C", ...) and per row ("R", ...)
 * with the fields chosen by flags, in this order: s sequence, n name, t type, b basis status (empty),
 * a activity, c cost / rhs, l lower bound, u upper bound, d reduced cost / dual (empty when not
 * available), r slack (rows); all of them when none is given. 'q' quotes texts, 'x' writes numbers as
 * hexadecimal floating point, 'p' is accepted (numbers are exact). */
QLVO_API int QLVO_CC QLVOwritesol(QLVOprob prob, const char *filename, const char *flags);
/* Printable report of the solution; flag 's' adds the cost and right-hand-side ranges (QLVOobjsa,
 * QLVOrhssa: an optimal LP only). */
QLVO_API int QLVO_CC QLVOwriteprtsol(QLVOprob prob, const char *filename, const char *flags);

/* Basis files: "NAME <problem>", lines " C <column> <code>" and " R <row> <code>" with the basis code
 * LL (0, at lower bound), BS (1, basic), UL (2, at upper bound), SB (3, superbasic), then "ENDATA"
 * (extension .bss). Writing writes the current basis (QLVOgetbasis; kQlvoErrNotAvailable without
 * one); reading loads one (QLVOloadbasis) after checking it: unlisted columns are at their lower
 * bound, unlisted rows basic, and the basic count must equal the rows. Flags: write i t n h p v z,
 * read n t v z ('v' and 'z' as for solutions, the others accepted). */
QLVO_API int QLVO_CC QLVOreadbasis(QLVOprob prob, const char *filename, const char *flags);
QLVO_API int QLVO_CC QLVOwritebasis(QLVOprob prob, const char *filename, const char *flags);

/* Saved state: the whole library state of the problem (model, names, controls, results, MIP starts,
 * special constraints, directives, pool cuts, nonlinear coefficients) in our binary format: "QLVOSAVE",
 * a format version, the payload length, the payload and its CRC-32. The file name gets ".svf" unless
 * it ends in it (QLVOrestore: also not with flag 'v'; flag 'h' is accepted). A restore replaces all of
 * that (callbacks and message handlers stay) and gives pool cuts new handles. A file that is not a
 * saved state, of another version, truncated, corrupted or inconsistent fails with kQlvoErrFile naming
 * the file, and leaves the problem unchanged. */
QLVO_API int QLVO_CC QLVOsaveas(QLVOprob prob, const char *filename);
QLVO_API int QLVO_CC QLVOrestore(QLVOprob prob, const char *probname, const char *flags);

#ifdef __cplusplus
}
#endif
