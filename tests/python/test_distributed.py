# SPDX-License-Identifier: MIT
# A Function pickled to two worker processes of a dask.distributed cluster on 127.0.0.1:
# map_blocks there gives the local values bit for bit.
import numpy
import pytest

import varnel
from conftest import same_bits

dask_array = pytest.importorskip("dask.array")
distributed = pytest.importorskip("distributed")


def test_map_blocks_on_two_worker_processes_equals_the_local_result():
    f = varnel.Function("sin(x) * exp(-x / a) + k", ("x", "k"), {"a": 3})
    f.set("k", 0.125)
    x = numpy.linspace(-5, 5, 40_001)
    local = f(x)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  host="127.0.0.1", dashboard_address=None,
                                  silence_logs=40) as cluster, \
            distributed.Client(cluster) as client:
        blocks = dask_array.from_array(x, chunks=5_000)
        remote = client.compute(blocks.map_blocks(f, dtype=numpy.float64)).result()
        # both worker processes took blocks
        done = client.run(lambda dask_worker: len(dask_worker.state.log))
        assert len(done) == 2 and all(count > 0 for count in done.values())
    assert same_bits(remote, local)
