* A small production plan: three products made on two machines from one material, at most
* two products made at all (a fixed set-up cost each); maximise the margin.
NAME          PLAN
OBJSENSE
    MAX
ROWS
 N  MARGIN
 L  MILLING
 L  LATHE
 L  MATERIAL
 L  SETUPA
 L  SETUPB
 L  SETUPC
 L  PRODUCTS
COLUMNS
    MARKER                 'MARKER'                 'INTORG'
    MAKEA     MARGIN            -200   SETUPA             -40
    MAKEA     PRODUCTS             1
    MAKEB     MARGIN            -150   SETUPB             -40
    MAKEB     PRODUCTS             1
    MAKEC     MARGIN            -300   SETUPC             -40
    MAKEC     PRODUCTS             1
    MARKER                 'MARKER'                 'INTEND'
    A         MARGIN              30   MILLING              2
    A         LATHE                1   MATERIAL             3
    A         SETUPA               1
    B         MARGIN              25   MILLING              1
    B         LATHE                2   MATERIAL             2
    B         SETUPB               1
    C         MARGIN              40   MILLING              3
    C         LATHE                2   MATERIAL             4
    C         SETUPC               1
RHS
    RHS       MILLING             60   LATHE               50
    RHS       MATERIAL            90   PRODUCTS             2
BOUNDS
 UP BND       MAKEA                1
 UP BND       MAKEB                1
 UP BND       MAKEC                1
ENDATA
