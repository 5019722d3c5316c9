#!/usr/bin/python3
"""Writes the ratings-file example of examples/: club-ratings.csv, club-films.csv.

A small, made-up film club, in the shape a recommender data set comes in:
one rating a line rather than a matrix. 30 members rate 24 films from 1 to
5 (half stars allowed); members come in three tastes (thrillers, science
fiction, comedies) and rate about half the films, higher on their own shelf.

- club-ratings.csv: member,filmId,rating,timestamp with a header line, in
  the order the ratings were given (not sorted).
- club-films.csv: filmId,title,year with a header, as MovieLens' movies.csv
  names its films: titles with commas are quoted, one title holds double
  quotes, and two different films share a title, which nodeloom-prepare
  tells apart by their ids.

nodeloom-prepare club-ratings.csv --item-names club-films.csv turns them into
club-ratings-matrix.csv, club-ratings-users.csv and club-ratings-items.csv.
The output is the same on every run (a fixed seed, no clock, no locale).
Usage: python3 examples/generate_club_ratings.py [output directory]
"""

import os
import random
import sys

SEED = 20261224

MEMBERS = [
    "ada", "ben", "cleo", "dev", "edda", "finn", "gus", "hana", "ivo", "jade",
    "kai", "lena", "milo", "nora", "otto", "pia", "quin", "rey", "sami", "tove",
    "uma", "vik", "wren", "xia", "yusuf", "zoe", "arlo", "bea", "cyd", "dora",
]

SHELVES = {
    "thriller": [
        (101, "The Long Quiet", 1994), (102, "Nine Bridges", 2001), (103, "Cold Harbour", 1988),
        (104, "Smoke, Mirrors and Rain", 2012), (105, "The Last Witness", 1997),
        (106, "Homecoming", 2004), (107, "Night Ferry", 2015), (108, "A Glass Alibi", 2009),
    ],
    "science fiction": [
        (201, "Orbit of Ash", 2019), (202, "The Copper Moon", 1979), (203, "Signal Lost", 2006),
        (204, "\"Tidewater\" Station", 2011), (205, "A Thousand Suns", 1983),
        (206, "Homecoming", 2021), (207, "Far Meridian", 2016), (208, "Drift", 1999),
    ],
    "comedy": [
        (301, "Bread & Salt", 2003), (302, "Forty Markets", 2010), (303, "The Slow Kitchen", 1996),
        (304, "Rivers of Tea", 2018), (305, "Spice Roads", 1985), (306, "Winter Soups", 2008),
        (307, "One Pan, Many Roads", 2014), (308, "Tables of Lisbon", 1991),
    ],
}


def quoted(text):
    if any(c in text for c in ',"'):
        return '"' + text.replace('"', '""') + '"'
    return text


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    rng = random.Random(SEED)
    tastes = list(SHELVES)
    lines = []
    stamp = 1700000000
    for k, member in enumerate(MEMBERS):
        taste = tastes[k % 3]
        for shelf, films in SHELVES.items():
            for film, _, _ in films:
                if rng.random() > (0.7 if shelf == taste else 0.4):
                    continue
                base = 4.2 if shelf == taste else 2.4
                value = min(5.0, max(1.0, round((base + rng.gauss(0, 0.8)) * 2) / 2))
                stamp += rng.randrange(1, 5000)
                lines.append("%s,%d,%s,%d\n" % (member, film, ("%g" % value), stamp))
    rng.shuffle(lines)
    with open(os.path.join(out_dir, "club-ratings.csv"), "w", newline="") as out:
        out.write("member,filmId,rating,timestamp\n")
        out.writelines(lines)
    with open(os.path.join(out_dir, "club-films.csv"), "w", newline="") as out:
        out.write("filmId,title,year\n")
        for films in SHELVES.values():
            for film, title, year in films:
                out.write("%d,%s,%d\n" % (film, quoted(title), year))


if __name__ == "__main__":
    main()
