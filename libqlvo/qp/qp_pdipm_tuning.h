// The primal-dual run's tuning (qp_pdipm.cpp): its regularisation, its tests of a stall and of
// an answer, its centring, its start; each with the shapes that set it.
#pragma once

namespace qlvo::pdipm {

constexpr double kRegPrimal = 1e-8, kRegDual = 1e-8;  // static regularisation of the two blocks
// A solve that stays inaccurate raises both by this factor (the factor made again), at most kRegRaises times a run
constexpr double kRegRaise = 100;
constexpr int kRegRaises = 3;
// A factor that breaks down (a pivot of the wrong sign or none: the factor does not pivot) is made
// again with both raised by kRegRaise, up to kRegRaises times, for that step alone: the next step
// factorises at the run's own regularisation again. On sparse LP-like QPs with a Hessian block, their
// rows' entries over 1e-3..1e3 and more sides held at the optimum than columns, the factors broke
// down now and then from step 20-37 on (8 of 40 such QPs), where the run had ended and the method's
// run took 70-400 steps more (0.8-5.4 s in all); raised for the step alone, 7 of them answer in 23-43
// steps (520-4,500 columns: 0.1-2.4 s). Raised for the rest of the run, the rows' residual rose to
// the regularisation times the multipliers' steps (4e-7 -> 2e-5) and the run stalled there.
// On rows whose entries spread over more than kFarSpread (least to largest magnitude), a column with a
// side whose barrier term z / s lies below the primal regularisation (far from its sides, its multiplier
// near 0) takes kFarShare of it. There the regularisation stands for most of the column's pivot, the
// refinement against the matrix without it stops short, and the column's step is about its first-order
// residual over the regularisation: on sparse LP-like QPs with a Hessian block, their rows' entries over
// 10^+-4, columns of small costs and entries went out to 1e5-1e6 while the multipliers settled, then came
// back by a few thousand a step, their residual held at 1e-10 of the costs until the run stalled and
// the method's run answered (qy204 2.0 s -> 0.5 s, qy218 1.8 -> 0.3 s). (Not on narrower rows: on
// LP-like QPs of entries over 10^+-3 and degenerate ones of narrow entries the runs took 215 steps
// for 30, or answered with multipliers a column's terms did not meet.)
constexpr double kFarSpread = 1e7, kFarShare = 1e-2;
// A predictor whose rows' residual, measured against the matrix without regularisation, stays above
// kRowsMissShare of the rows' residual it was to take off, that residual above kLagAbove times the
// tolerance, cuts the dual regularisation by kRegCut for the rest of the run, down to kRegLeast. There
// the refinement stops short: under columns held near their sides the rows' part of the Schur
// complement lies below the regularisation along some directions, and the solve meets the rows only up
// to the regularisation times the multipliers' step. On sparse LP-like QPs with a Hessian block, their
// rows' entries over 10^+-4 and more sides held at the optimum than columns, the multipliers stepped by
// 1e4-1e6, the rows' residual stood at 1e-5..3e-4 from step 12-20 on while the gap closed, and the run
// stalled (the method's run then took 100-350 steps); cut, runs of 560-1,500 columns answer in 34-45
// steps. Others still stall where the rows' residual then stands at the solves' rounding (5e-8 under
// right-hand sides of 1e7). Only on rows whose entries spread over more than kFarSpread: on narrower
// ones (LP-like QPs of entries over 10^+-3) a run so cut answered with multipliers a column's terms did
// not meet.
constexpr double kRowsMissShare = 0.5, kRegCut = 1e-2, kRegLeast = 1e-12;
// A bounded column's primal regularisation is also taken in its own reach (ownRegularisation): far
// from its sides, without curvature, the regularisation stands for most of its pivot, and each step
// leaves the first-order residual it has there, the regularisation times the column's step, which
// the refinement against the matrix without it does not take out. Where the column's last step went
// toward a side at distance s, the step to the boundary holds it there, and the regularisation is
// taken over s^2 (the column measured in units of s), down to kRegTowardLeast of it: on three linked
// copies of QGROW7 whose columns came back from 1e5-6e5 in boxes [0, 1e6] by a few thousand a step,
// the residual held at 1e-5 of the costs, the run stalled after 26 steps and the method's run took 2 s
// more; so taken it answers in 34 steps (0.2 s; down to 1e-6 of it, a column coming back from 3e6
// held the residual at 1e-10 and the run stalled). Not where it went away from its sides: there
// nothing else holds it along a flat direction (random LP-like QPs whose rows' entries spread over
// 10^+-4: columns ran out to 6e5, the rows' residual rose to 5e-6 and the run stalled, 1.5 s -> 4.6 s;
// QSCFXM2's columns ran out to 1e6 and its solves lost their accuracy). And only for a column whose
// last step was kRegFarMove or more, where the residual left is of note: taken so for every column
// (boxes of width 10 among them), on QPs whose rows are nearly dependent the regularisation no longer
// held the rows' block, their residual rose from 1e-8 to 2e-5 (CONT-101 with its columns scaled by
// 10^+-1.5) or 3e-7 (random LP-like QPs with a Hessian block) once the run was near its end, and the
// method's run came on top.
constexpr double kRegTowardLeast = 1e-8, kRegFarMove = 10;

// A row whose columns are all held near their sides reaches little (its slack term and its columns'
// a^2 over their pivots below the dual regularisation): the regularisation then outweighs the row in
// its pivot, the refinement against the matrix without it contracts by regD / (regD + reach) a pass
// and stops short, and the rows' residual stands at 2e-7..2e-5 step after step while the first-order
// conditions and the gap are met. Once the rows alone are left so (their residual not halved for
// kRowsStillSteps steps), each equality row keeps at most kRegRowOwnShare of its own reach, down to
// kRegRowOwnLeast of the run's (only where the rows' regularisation is refined away, never under a
// breakdown's raise), and the run's again for good where the rows' residual then doubles in a step.
// On a 100x-rescaled staircase QP (467 columns, 356 rows) the rows' residual stood at 2.07e-7 from
// step 27 and the run stalled at 36 (0.55 s in all with the method after it); so it answers in about
// 0.15 s. Taken from the run's start, or after one still step, LP-like QPs with more sides held at the
// optimum than columns (nearly dependent held rows) answered with multipliers a column's terms did not
// meet, or their rows' residual rose to the solves' rounding of 1e-8 and the run stalled; and entered
// late (after 3 steps, mu by then at 1e-6 of its start) the staircase's steps fell to 1e-3 and it
// stalled as before. Only where the largest of the rows' residuals lies on an equality row (the rows it
// acts on): on a variant of Q25FV47 (1,546 columns) a ranged row's residual stood at 2.6e-7 from step
// 25 on; entered there, the run's last point moved and the check refused it, the finish taking 0.6 s
// more (with the columns' own-reach regularisation off as well: 0.9 s -> 0.3 s in all).
constexpr double kRegRowOwnShare = 1.0, kRegRowOwnLeast = 1e-4;
constexpr int kRowsStillSteps = 2;
constexpr double kToBoundary = 0.995;                 // the share of the step to the boundary taken
constexpr double kBlowUp = 1e12;   // iterates beyond this many times the data's magnitude: no optimum near
// steps without halving the best of a residual (kStallSteps) or of the largest measure (kStallAll): stalled
constexpr int kStallSteps = 10, kStallAll = 15;
constexpr double kTinyStep = 1e-8;
// kShortRun steps in a row shorter than kShortStep: the iterate has lost its centrality (a few
// products far below the others), and the run crawls (LISWET1: 20 more steps of 0.06-0.09 without
// reaching its tolerance); it ends there for the method's run
constexpr double kShortStep = 0.1;
constexpr int kShortRun = 8;
// kShrinkRun steps in a row each shorter than the one before and than kShrinkBelow: the same loss,
// seen sooner (least-squares fits whose differences are held >= 0: from steps 5-17, where the runs
// went on to 14-32 steps without an answer; no run that answered, of the public Maros-Meszaros
// problems and the built families' 180, shrank so)
constexpr double kShrinkBelow = 0.5;
constexpr int kShrinkRun = 5;
// The rows' residual falls by the share of the step taken where the solves meet them: kLagRun steps
// in a row of at least kLagStep whose residual (above kLagAbove times the tolerance) fell by less
// than half tell rows the steps cannot meet (rows dependent on one another, as CVXQP1_L's and
// CVXQP3_L's: steps of 0.95 took it from 8e-4 by 0.55 to 0.8 each, the multipliers running out
// along the rows' null space to 1e8; the run went on to 19-32 steps, 0.3 s each, before its
// stall showed, and the method answers from there)
constexpr double kLagStep = 0.9, kLagAbove = 100;
constexpr int kLagRun = 3;
constexpr double kFarOut = 0.1;  // (Method::start)
// kRisingRun steps in a row, each shorter than kRisingBelow, after each of which the mean product mu
// stood higher than before: the run is re-centring a start far off its path rather than closing in
// (CVXQP's shape, a banded Hessian over boxed columns with equality rows: steps of 0.01-0.2 with mu
// rising from the second step on; at 10,000 columns the run stalled after 10 steps of 0.3-0.7 s and
// the method's run came on top), and ends there for the method's run
constexpr double kRisingBelow = 0.3;
constexpr int kRisingRun = 3;
// A step of length a that took less than kDualKept * a of the first-order conditions' residual off (a
// full Newton step takes it all), the largest left on a free column: there the residual is the free
// columns' primal regularisation times their step (a proximal term), and along directions of
// curvature below it the point crawls (a control problem of 18,000 columns, its states free and
// without curvature: the states moved by 60-90 a step, the residual shrinking 5 % a step, and the
// run stalled after 30 steps). Their regularisation is cut by kFreeCut then, down to kFreeLeast of
// the others'.
constexpr double kDualKept = 0.5, kFreeCut = 0.1, kFreeLeast = 1e-2;
// A refined solve whose residual stays above kSolveAccuracy of its right-hand side goes on by GMRES
// (at most kKrylovSteps solves with the factor); one still off by a backward error above kBackward
// raises the regularisation (a rough direction still helps: the next step measures the true
// residuals), unless the factor solved its own matrix to kFactorAccuracy: there the refinement
// stops short against the matrix without the regularisation (rows nearly dependent), which no
// raise mends (QFFFFF80: its first solve refined to 2e-6, each of three raises and a factor worse,
// then the run ended at step 0 and the method took 70 steps; taken, the run answers in 43)
constexpr double kSolveAccuracy = 1e-8, kBackward = 1e-4, kFactorAccuracy = 1e-7;
constexpr int kKrylovSteps = 30;
// An answer the caller refuses: the run goes on to residuals kTighter and a gap kTighterGap times
// smaller, at most kMoreTries times (the finish takes its active set from the products: QSCFXM2's
// answers at gaps of 3e-9 and 2e-11 were refused, the one at 8e-14 taken)
constexpr double kTighter = 1e-1, kTighterGap = 1e-2;
constexpr int kMoreTries = 3;
// A first answer reached by a nearly full step (at least kFastStep) whose gap is not yet within
// kFirstGap of the tolerance waits one step: there the gap falls by far more, and the finish, which
// takes its active set from the products, passes the answer a step later where it failed this one
// (boundary control on a grid of 40,000 columns: a finish failing in 5 s at a gap of 5e-9, the next
// step's answer, at 3e-11, passing in 0.8 s; each step 0.13 s). Should that step end the run, the
// answer held back is offered then.
constexpr double kFastStep = 0.9, kFirstGap = 0.1;

// Centrality correctors (Gondzio's) after the corrector, at most kCentrings a step (each one more
// solve with the step's factor), in a run whose mu has risen over a step kRisesToCentre times: on
// QPs of sparse factors, where a solve with its refinement costs about as much as the factor, they
// cost more time than the steps they spare (Q-netlib QPs 10-60 % slower for 10-30 % fewer steps),
// but a run whose steps alternate between a short one and one that raises mu again (steering
// problems of 18,000 columns, their states free: mu stood between 6e-4 and 1.2e-3 for 20 steps
// until the run stalled) is held nearer its path by them and answers. Each aims at a step of
// kAimFactor times the last plus kAimShift, the products of the point that step would reach moved
// into [kCentreLow, kCentreHigh] times sigma mu, and is kept where the step grows by kCentreGain of
// the increase aimed at
constexpr int kCentrings = 3, kRisesToCentre = 2;
constexpr double kAimFactor = 1.5, kAimShift = 0.1, kCentreLow = 0.1, kCentreHigh = 10, kCentreGain = 0.1;
// A run that gives up (stalled, short steps, its limit; where asked) with its gap and first-order
// conditions met and the rows' residual within kNearRows of tol offers that point once: there the
// rows' residual stays at the solves' rounding (least-squares fits whose third differences are held
// >= 0, chains of 10,002 points: the gap at 1e-10 and the rows at 1.2e-8 for ten steps)
constexpr double kNearRows = 1e2;
// Mehrotra's start apart: x the point nearest the sides' targets that meets the rows (the costs left
// out), y the rows' multipliers of the costs alone. The joint start (one solve with the costs and
// the targets together) puts x off by the costs: on LP relaxations of MIPs with a Hessian added, costs
// of 1e3-1e6 over boxes [0, 1], every slack started at 30-1e4 and mu at up to 1e13, and the runs
// stalled (GESA2's, 21 steps) or answered in 19-38 steps where from the start apart they answer in
// 14-34. A run from it that gives up within kApartSteps steps without an answer goes once more
// from the joint one, which holds some (small routing LPs with a Hessian: mu rising after 4-6
// steps from the start apart, answers in 15-18 from the joint start).
constexpr int kApartSteps = 12;
constexpr double kApartOut = 10;

// A QP of rows alone (no column with a side, every row an inequality) is solved without the dual
// regularisation, and its rows' multipliers start from the same system with every row held at its
// side (no slack term). On least-squares fits whose differences are held >= 0 the multipliers at the
// optimum run to 1e3-1e6 while the slacks fall to 1e-12 (the rows' residual stands for the whole fit
// there: 2e-5 on every row leaves the point at the data, its objective 7 times the optimum's). The
// unit system's multipliers are of the slacks' size: the runs met the rows to 2e-5 within 4 steps,
// their multipliers far short, and crawled (steps of 0.003-0.3 for 40-100 steps) or ended short.
// And each row's 1/D = s / z falls below kRegDual (1e-10 and less), which the refinement then cannot
// take out: the rows' residual stood at 2e-9 to 2e-5 step after step, where multipliers of 1e6 need
// it near rounding for the check. Without it (the block stays negative definite: each row has its
// slack term; the start asks the rows to be independent, which the factor tells) fits of 2,002 to
// 10,002 points answer in 10-24 steps, their rows met to 1e-15.

// On QPs of inequality rows alone (no row whose sides meet), the rows' dual regularisation (kRegDual,
// where the run keeps one) stays in the matrix the solves are refined against, a proximal term on
// the multipliers, as the free columns' primal one is: each step's multipliers move as the
// regularised system has them, and the rows' residual it leaves, kRegDual times their step, fades
// as the steps do. Refined away, the steps' parts along the rows' nearly dependent directions (the
// held rows' Gram matrix's least eigenvalues far below it) were solved out exactly, and the
// multipliers ran out along them: on least-squares fits whose 3rd differences are held >= 0 (10,002
// points) the run from the start apart shrank its steps to 0.4 and ended at step 11, and the one
// from the joint start crawled at steps of 0.2 for 25 steps, a GMRES solve each from step 27, to
// its last point at step 48 (0.65 s; 1.0-1.2 s in all); with the term kept the run from the start
// apart meets the first-order conditions and the gap at step 15 and the rows to 3e-8, its last
// point passing at step 29 (0.15 s; 0.45-0.6 s in all). Fits whose 2nd differences are held >= 0
// over x >= 0: 0.6-1.1 s -> 0.45-0.6 s. (Not with equality rows: CVXQP1_L and CONT-100 of the
// Maros-Meszaros set ran 30-40 % longer so.) Only the unraised part: a raise after a breakdown or
// an inaccurate solve is refined away as before.

}  // namespace qlvo::pdipm
