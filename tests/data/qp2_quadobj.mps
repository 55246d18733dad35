* Written by HiGHS 1.15.1 (highspy Highs.writeModel) from the model below; the quadratic
* objective 1/2 x'Qx comes out as QUADOBJ, one triangle of Q.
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
QUADOBJ
    x         x         2
    x         y         1
    y         y         2
ENDATA
