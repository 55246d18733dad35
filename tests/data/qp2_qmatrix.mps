* The file HiGHS 1.15.1 writes for this model (highspy Highs.writeModel, a QUADOBJ section),
* with the section renamed QMATRIX and each off-diagonal entry also given mirrored (both
* triangles of Q); HiGHS reads it back to the same optimum.
* min x^2 + xy + y^2 - 3x - 2y  s.t.  x + y <= 2, x, y >= 0
NAME        
ROWS
 N  Obj     
 L  cap     
COLUMNS
    x         Obj       -3
    x         cap       1
    y         Obj       -2
    y         cap       1
RHS
    RHS_V     cap       2
QMATRIX
    x         x         2
    x         y         1
    y         x         1
    y         y         2
ENDATA
