"""One GraphQL request with many create fields against a running server: the time the request
takes, which is how long it holds the engine lock (it takes the lock once, before its first
field, and releases it after the reply is written).

    gql_creates.py URL TABLE COLUMN COUNT  ->  prints {"creates": COUNT, "seconds": S}
"""
import json
import sys
import time
import urllib.request


def main():
    url, table, column, count = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    fields = " ".join(f'c{i}: create_{table}({column}: "bench {i}") {{ {column} }}'
                      for i in range(count))
    body = json.dumps({"query": "{ " + fields + " }"}).encode()
    request = urllib.request.Request(url + "/graphql", data=body,
                                     headers={"Content-Type": "application/json"})
    start = time.monotonic()
    with urllib.request.urlopen(request, timeout=3600) as reply:
        answer = json.load(reply)
    seconds = time.monotonic() - start
    errors = answer.get("errors", [])
    print(json.dumps({"creates": count, "seconds": round(seconds, 3), "errors": len(errors)}))


if __name__ == "__main__":
    main()
