"""The table of a framed file of nodeloom-prepare (a similarity square or a
neighbour list): the bytes between its first two lines (title, blank) and
its last two (blank, end), as a stream for pandas.read_csv."""
import io


def framed_table(path):
    with open(path, "rb") as text:
        data = text.read()
    start = 0
    for _ in range(2):
        start = data.index(b"\n", start) + 1
    end = len(data) - 1 if data.endswith(b"\n") else len(data)
    for _ in range(2):
        end = data.rindex(b"\n", 0, end)
    return io.BytesIO(data[start:end + 1])
