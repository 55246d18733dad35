import os
import signal
import subprocess
import sys

import pytest

# A run started in the background by a shell without job control inherits SIGINT ignored, and Python then keeps
# it ignored: Ctrl-C and _thread.interrupt_main() do nothing at all. The tests of interrupts in this process need
# Python's own handler, as in a run started from a terminal.
if signal.getsignal(signal.SIGINT) == signal.SIG_IGN:
    signal.signal(signal.SIGINT, signal.default_int_handler)

# Under the address sanitizer (its runtime preloaded, `make sanitize`) a limit on the address space stops
# the interpreter as it starts: the sanitizer's cap on one allocation stands in for it.
SANITIZED = "libasan" in os.environ.get("LD_PRELOAD", "")


def run_python(code, timeout=120, address_space=None):
    """Runs code in a fresh interpreter; returns the completed process. With address_space, the bytes
    the process may map (under the sanitizer: the most that one allocation may take)."""
    env = None
    if address_space and SANITIZED:
        cap = f"allocator_may_return_null=1:max_allocation_size_mb={address_space >> 20}"
        env = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":" + cap)
    elif address_space:
        code = f"import resource\nresource.setrlimit(resource.RLIMIT_AS, ({address_space}, {address_space}))\n{code}"
    return subprocess.run([sys.executable, "-X", "faulthandler", "-c", code], capture_output=True, text=True,
                          timeout=timeout, env=env)


@pytest.fixture
def fresh():
    return run_python


@pytest.fixture(scope="module")
def v():
    """Three free-standing variables x, y, z (their constructor is deprecated)."""
    import warnings

    import quelvo
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return tuple(quelvo.var(name=n) for n in "xyz")


class LyingLength:
    """A sequence whose __len__ claims `claimed` items while it yields `items` (converters must count what
    they read). With `then`, every iteration after the first yields those items instead."""

    def __init__(self, claimed, items, then=None):
        self.claimed, self.items, self.then, self.passes = claimed, list(items), then, 0

    def __len__(self):
        return self.claimed

    def __iter__(self):
        self.passes += 1
        return iter(self.items if self.then is None or self.passes == 1 else self.then)

    def __getitem__(self, i):
        return self.items[i]


@pytest.fixture
def lying():
    return LyingLength


# The suite runs in parallel (pytest-xdist), except for the tests below: they measure time, or stop solves by
# signals, interrupts and time limits, so a loaded machine would change what they see. `make pytest` runs them
# alone, after the rest ("-m serial").
SERIAL_MODULES = {"test_multistart_threads.py", "test_solve_limits.py", "test_solve_qp_stops.py", "test_nl_stops.py"}
SERIAL_TESTS = {
    "test_search_miqp_nodes.py": {"test_a_callback_that_does_nothing_under_node_and_time_limits",
                                  "test_a_search_stopped_anywhere_reports_what_it_proved"},
    "test_callbacks_solve.py": {"test_exception_in_a_callback_reaches_optimize"},
    "test_input_special.py": {"test_large_special_constraints_stop_in_time",
                              "test_another_thread_count_after_a_stopped_large_solve"},
    "test_input_untrusted.py": {"test_ranges_beyond_the_problem_are_refused_before_anything_is_sized",
                                "test_a_maximum_beyond_the_problem_sizes_only_what_is_there",
                                "test_readers_stop_early_on_a_device_without_end"},
    "test_legacy_bodies_b.py": {"test_solves_leave_sigint_handling_as_it_was"},
    "test_nl_integer_search.py": {"test_a_limit_stops_the_search",
                                  "test_a_mip_stopped_before_a_bound_reads_no_gap_in_either_sense"},
    "test_nl_interior.py": {"test_interior_point_iteration_limit_is_not_reported_optimal"},
    "test_nonlinear_reliability.py": {"test_ctrl_c_stops_an_slp_solve_cleanly",
                                      "test_a_newton_run_stopped_by_its_time_limit_keeps_its_last_point",
                                      "test_a_stop_during_the_set_up_and_first_evaluation_ends_the_solve_stopped",
                                      "test_time_limits_and_interrupts_are_honoured_inside_an_iteration"},
    "test_search_differential.py": {"test_the_search_stopped_by_time_or_interrupt_against_enumeration"},
    "test_search_engine.py": {"test_a_time_limit_stops_the_search_inside_highss_root_run",
                              "test_a_search_stopped_early_in_its_root_run_claims_no_false_optimum"},
    "test_solve_methods.py": {"test_sigint_stops_a_solve_in_a_child", "test_sigint_at_random_moments_of_repeated_solves",
                              "test_program_sigint_handler_back_after_a_solve",
                              "test_every_sigint_in_a_solve_call_stops_it_or_raises",
                              "test_python_level_interrupt_during_a_solve_is_raised_not_swallowed",
                              "test_a_stop_in_presolve_ends_the_solve_and_the_process_can_leave",
                              "test_a_problem_solves_again_after_a_stop_in_presolve",
                              "test_a_stop_while_the_model_is_built_or_handed_over_frees_the_problem",
                              "test_the_process_leaves_without_waiting_for_a_run_left_alone",
                              "test_sigint_between_solves_reaches_the_program",
                              "test_sigint_on_another_thread_between_solves_wakes_the_program"},
    "test_solve_models.py": {"test_solve_time_is_per_solve"},
    "test_solve_lp_free_system.py": {"test_a_dense_free_system_is_answered_under_a_short_time_limit"},
    "test_solve_qp_checked.py": {"test_limits_stop_the_interior_point_method",
                                 "test_a_dense_equality_qp_under_a_short_time_limit_leaves_time_after_highs",
                                 "test_a_qp_that_highs_cycles_on_is_handed_over",
                                 "test_a_kept_qp_that_highs_cycles_on_is_handed_over_when_re_solved",
                                 "test_a_stop_reaches_the_interior_point_method"},
    "test_solve_qp_convexity.py": {"test_a_check_beyond_the_time_limit_stops_the_solve"},
    "test_solve_qp_wide.py": {"test_wide_rows_reach_the_built_optimum"},
    "test_solve_qp_scaling.py": {"test_a_scaled_copy_of_a_public_qp_reaches_the_published_optimum_scaled"},
    "test_solve_resolve.py": {"test_controls_reach_the_kept_model", "test_ctrl_c_during_a_kept_model_solve",
                              "test_interrupt_during_a_kept_model_solve"},
    "test_solve_tuning_branching.py": {"test_sigint_ends_an_analysis_in_a_child"},
}
# The tests that limit their process's address space (RLIMIT_AS) see the same under load: they run in the
# parallel run, but one after another on one worker (`--dist loadgroup`), as each may take a GiB or two of
# memory; their group is the largest unit of work, which the workers take first.
MEMORY_MODULES = {"test_memory_limits.py"}
MEMORY_TESTS = {"test_problem_multiindex.py": {"test_running_out_of_memory_part_way_takes_everything_back"}}
# Tests of a minute or more start first, so that the parallel run does not wait on them at its end.
LONG_FIRST = {"test_solve_iis_repair.py": {"test_iis_search_survives_an_unusable_highs_iis"}}


def pytest_configure(config):
    config.addinivalue_line("markers", "serial: runs alone, after the parallel run (time, signals, memory limits)")


def pytest_collection_modifyitems(config, items):
    for item in items:
        module, name = item.path.name, getattr(item, "originalname", None) or item.name
        if module in SERIAL_MODULES or name in SERIAL_TESTS.get(module, ()):
            item.add_marker(pytest.mark.serial)
        elif module in MEMORY_MODULES or name in MEMORY_TESTS.get(module, ()):
            item.add_marker(pytest.mark.xdist_group("memory"))
    items.sort(key=lambda it: (getattr(it, "originalname", None) or it.name) not in LONG_FIRST.get(it.path.name, ()))
