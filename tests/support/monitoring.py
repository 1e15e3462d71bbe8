"""Debian's prometheus-node-exporter with its textfile collector, and Debian's prometheus
scraping it, started by a test on free ports of 127.0.0.1 in a Services folder.

    with Services("malvorine-metrics-") as services:
        exporter = StartNodeExporter(services, textfile_folder)
        text = Fetch(exporter + "/metrics")
        server = StartPrometheus(services, exporter)
        samples = Query(services, server, "malvorine_runs", until=lambda r: len(r) == 3)
"""

import json
import os
import subprocess
import urllib.parse

from services import Fetch, FreePort, ProgramPath, ServiceError

NODE_EXPORTER = "prometheus-node-exporter"
PROMETHEUS = "prometheus"


def Missing():
    """Why the services cannot be started here, or None."""
    for program in (NODE_EXPORTER, PROMETHEUS, "promtool"):
        if not ProgramPath(program):
            return "%s is not installed (Debian: %s)" % (
                program, PROMETHEUS if program == "promtool" else program)
    return None


def StartNodeExporter(services, textfile_folder):
    """node_exporter with the textfile collector alone; returns its base URL once it answers."""
    port = FreePort()
    url = "http://127.0.0.1:%d" % port
    services.Start("node_exporter", [
        ProgramPath(NODE_EXPORTER), "--web.listen-address=127.0.0.1:%d" % port,
        "--collector.disable-defaults", "--collector.textfile",
        "--collector.textfile.directory=" + textfile_folder, "--web.disable-exporter-metrics"])
    services.Poll("answer from node_exporter at " + url, lambda: Fetch(url + "/metrics"), 120)
    return url


PROMETHEUS_CONFIG = """\
global:
  scrape_interval: 1s
  scrape_timeout: 1s
  evaluation_interval: 1s
scrape_configs:
  - job_name: node
    static_configs:
      - targets: ["{target}"]
"""


def StartPrometheus(services, exporter_url, history=None):
    """Prometheus scraping the exporter every second, its storage in the services' folder;
    returns its base URL once it is ready and its first scrape of the exporter succeeded.
    history: samples of the past in the OpenMetrics format (with their timestamps), written into
    the storage by promtool before Prometheus starts."""
    port = FreePort()
    url = "http://127.0.0.1:%d" % port
    config = os.path.join(services.root, "prometheus.yml")
    with open(config, "w") as f:
        f.write(PROMETHEUS_CONFIG.format(target=urllib.parse.urlsplit(exporter_url).netloc))
    storage = os.path.join(services.root, "prometheus-data")
    os.mkdir(storage)
    if history:
        path = os.path.join(services.root, "history.om")
        with open(path, "w") as f:
            f.write(history)
        result = subprocess.run([ProgramPath("promtool"), "tsdb", "create-blocks-from",
                                 "openmetrics", path, storage], stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, timeout=120)
        if result.returncode != 0:
            raise ServiceError("promtool tsdb create-blocks-from openmetrics: %s"
                               % result.stdout.decode(errors="replace"))
    services.Start("prometheus", [
        ProgramPath(PROMETHEUS), "--config.file=" + config, "--storage.tsdb.path=" + storage,
        "--storage.tsdb.retention.time=400d", "--web.listen-address=127.0.0.1:%d" % port])
    services.Poll("ready Prometheus at " + url, lambda: Fetch(url + "/-/ready"), 120)

    def TargetUp():
        body = Fetch(url + "/api/v1/targets")
        targets = json.loads(body)["data"]["activeTargets"] if body else []
        return any(t["health"] == "up" for t in targets)
    services.Poll("successful scrape of " + exporter_url, TargetUp, 120)
    return url


def Query(services, server_url, promql, until=bool, timeout=120):
    """The instant vector of a PromQL query through /api/v1/query, asked again until until(result)
    holds (the scrapes take their time), at most timeout seconds."""
    def Ask():
        body = Fetch(server_url + "/api/v1/query?" + urllib.parse.urlencode({"query": promql}))
        if not body:
            return None
        answer = json.loads(body)
        if answer.get("status") != "success":
            raise ServiceError("query %s: %s" % (promql, answer))
        result = answer["data"]["result"]
        return (result,) if until(result) else None
    return services.Poll("result of %s" % promql, Ask, timeout, interval=0.5)[0]
