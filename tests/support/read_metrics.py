# Reads a file in Prometheus's text exposition format with Debian's
# python3-prometheus-client parser and prints what the parser understood as
# one JSON object: {"families": [{"name", "type", "help", "samples":
# [{"name", "labels", "value"}]}]}. A file the parser refuses ends with
# status 1 and its reason on standard error.
#   python3 read_metrics.py FILE
import json
import sys

from prometheus_client.parser import text_string_to_metric_families

with open(sys.argv[1], encoding="utf-8") as f:
    text = f.read()
try:
    families = [
        {
            "name": family.name,
            "type": family.type,
            "help": family.documentation,
            "samples": [
                {"name": s.name, "labels": dict(s.labels), "value": s.value} for s in family.samples
            ],
        }
        for family in text_string_to_metric_families(text)
    ]
except Exception as e:  # the parser raises ValueError and others for bad input
    print(f"{type(e).__name__}: {e}", file=sys.stderr)
    sys.exit(1)
json.dump({"families": families}, sys.stdout, ensure_ascii=False)
