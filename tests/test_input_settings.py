"""Problem name, log file, controls and messages through the problem's methods."""
import pytest

import quelvo as q


def test_name_and_str():
    p = q.problem(name="m")
    assert p.getProbName() == "m" and str(p) == "m"
    p.setProbName("x" * 1023)
    assert p.getProbName() == "x" * 1023
    with pytest.raises(q.SolverError):
        p.setProbName("x" * 1024)  # longer than the library keeps: refused, never cut or overrun
    assert p.getProbName() == "x" * 1023
    with pytest.raises(q.InterfaceError, match="Error in argument 'probname': Value is not a string"):
        p.setProbName(None)


def test_log_file(tmp_path):
    p = q.problem()
    log = tmp_path / "log.txt"
    p.setLogFile(str(log))
    p.addCols(objcoef=[1], lb=[0], ub=[1])
    p.optimize()
    assert log.exists() and log.read_text().strip()
    p.setLogFile("")
    with pytest.raises(q.SolverError, match="cannot open"):
        p.setLogFile(str(tmp_path / "no" / "such" / "dir"))
    with pytest.raises(q.InterfaceError, match="Value is not a string"):
        p.setLogFile(None)


def test_default_controls_and_copy():
    p = q.problem()
    p.setControl("presolve", 0)
    p.setDefaultControl("presolve")
    assert p.getControl("presolve") == 1
    pid = p.getControlInfo("presolve")[0]
    p.setControl("presolve", 0)
    p.setDefaultControl(pid)
    assert p.getControl("presolve") == 1
    # An unknown name raises and changes nothing (the library answers it with id 0).
    p.setControl("presolve", 0)
    with pytest.raises(q.InterfaceError, match="Unknown control: nosuchcontrol"):
        p.setDefaultControl("nosuchcontrol")
    assert p.getControl("presolve") == 0
    with pytest.raises(q.InterfaceError, match="Error in argument 'control'"):
        p.setDefaultControl(2.5)
    r = q.problem()
    r.copyControls(p)
    assert r.getControl("presolve") == 0
    with pytest.raises(q.InterfaceError, match="Error in argument 'src': expected a problem"):
        r.copyControls(5)
    dead = q.problem()
    dead.__exit__(None, None, None)
    with pytest.raises((q.InterfaceError, q.ModelError)):
        r.copyControls(dead)
    p.setDefaults()
    assert p.getControl("presolve") == 1


def test_info_and_messages():
    p = q.problem()
    cid, ctype = p.getControlInfo("presolve")
    assert cid > 0 and ctype == q.enums.ParameterType.INT
    assert p.getAttribInfo("presolve") == (0, q.enums.ParameterType.NOTDEFINED)
    p.setMessageStatus(4, 0)
    assert p.getMessageStatus(4) == 0
    with pytest.raises(q.InterfaceError, match="Error in argument 'msgcode'"):
        p.getMessageStatus("4")
