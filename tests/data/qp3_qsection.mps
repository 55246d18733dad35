* The file HiGHS 1.15.1 writes for this model (highspy Highs.writeModel, a QUADOBJ section),
* with the section header changed to "QSECTION Obj" (one triangle of Q); HiGHS reads it
* back to the same optimum.
* min x^2 + y^2 + z^2 - xy - yz + 1  s.t.  x + y + z = 3, x, y, z >= 0
NAME        
ROWS
 N  Obj     
 E  total   
COLUMNS
    x         total     1
    y         total     1
    z         total     1
RHS
    RHS_V     Obj       -1
    RHS_V     total     3
QSECTION      Obj
    x         x         2
    x         y         -1
    y         y         2
    y         z         -1
    z         z         2
ENDATA
