#!/usr/bin/python3
"""Writes a ratings file shaped like a MovieLens release, for bench/prepare.

  gen_ratings.py PRESET OUT [--seed N]

PRESET ml1m: 6,040 users, 3,706 items, about 1,000,000 ratings (at least 20
a user, a long tail of heavy raters, a few items rated by thousands and
many by a handful), values 1 to 5, with timestamps, in the form of
ratings.csv (userId,movieId,rating,timestamp with a header line). PRESET
ml1m-double: twice the users and twice the items with the same ratings per
user, so twice the ratings. PRESET ml25m: the counts of MovieLens 25M
(162,541 users, 59,047 items, 25 million ratings, about 650 MB), for the
memory that reading takes. The same seed gives the same bytes.
"""
import argparse
import math
import random
import sys

PRESETS = {
    # users, items, target mean ratings per user
    "ml1m": (6040, 3706, 167.3),
    "ml1m-double": (12080, 7412, 167.3),
    # For the memory of reading alone: the counts of MovieLens 25M.
    "ml25m": (162541, 59047, 153.8),
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("preset", choices=sorted(PRESETS))
    parser.add_argument("out")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    users, items, mean = PRESETS[args.preset]
    rng = random.Random(args.seed)

    # Item popularity: a power law over a shuffled order of ids, so popular
    # items are spread over the id range as in the real data.
    ids = list(range(1, items + 1))
    rng.shuffle(ids)
    weights = [1.0 / (rank + 8) ** 1.05 for rank in range(items)]
    cumulative = []
    total = 0.0
    for w in weights:
        total += w
        cumulative.append(total)
    # Item quality shifts its values; user leniency shifts theirs.
    quality = {item: rng.gauss(0, 0.6) for item in ids}

    # Ratings per user: 20 plus a lognormal tail, scaled to the target mean.
    raw = [rng.lognormvariate(0, 1.1) for _ in range(users)]
    scale = (mean - 20) / (sum(raw) / users)
    out = open(args.out, "w", newline="")
    out.write("userId,movieId,rating,timestamp\n")
    written = 0
    for user in range(1, users + 1):
        count = min(items // 2, 20 + int(raw[user - 1] * scale))
        leniency = rng.gauss(3.6, 0.45)
        chosen = set()
        while len(chosen) < count:
            for item in rng.choices(ids, cum_weights=cumulative, k=count - len(chosen)):
                chosen.add(item)
        stamp = 956703932 + rng.randrange(90000000)
        lines = []
        for item in sorted(chosen):
            value = min(5, max(1, round(leniency + quality[item] + rng.gauss(0, 0.9))))
            lines.append("%d,%d,%d,%d\n" % (user, item, value, stamp + rng.randrange(100000)))
        out.writelines(lines)
        written += len(lines)
    out.close()
    print("%s: %d users, %d items, %d ratings" % (args.out, users, items, written), file=sys.stderr)


if __name__ == "__main__":
    main()
