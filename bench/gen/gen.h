// Synthetic recommender input for the benchmarks: a users-by-items ratings
// matrix with popular items and active users, and the two similarity
// matrices derived from it, written in the comma-separated table form that
// nodeloom reads.
//
// Usage:
//   const TPreset* preset = FindPreset("large");
//   TRatings ratings = GenerateRatings(*preset, /*seed=*/1);
//   WriteRatingsFile("out/ratings.csv", ratings);
//   WriteSimilarityFile("out/userssims.csv", UserVectors(ratings),
//                       ratings.userNames, "users", /*threads=*/8);
//
// Text form of all three files: a header line ",name1,name2,..." and one line
// "name,v1,v2,..." per row, every line ending in CR LF. Ratings are the
// digits 1 to 5 with an empty field where a user rated nothing. Similarity
// files hold every cell with six decimals and are framed by a comment line
// and a blank line above the table and a blank line and a comment line
// below it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace nodeloom::gen {

// The index into a vector that one of the generator's signed counts or
// offsets (never negative) stands for.
constexpr std::size_t At(std::int64_t index) {
  return static_cast<std::size_t>(index);
}

// Any failure of the generator: a bad argument or a file that cannot be
// written. The message is complete and names the file where there is one.
class EGenError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TPreset {
  std::string_view name;  // "tiny", "small", ...
  int users;              // rows of the ratings matrix
  int items;              // columns of the ratings matrix
  // Taste groups (genres) of the ratings; 0 for the latent-factor model.
  int genres = 0;
  double density = 0.045;  // share of rated cells
};

// The preset called name, or nullptr when there is none.
const TPreset* FindPreset(std::string_view name);

// All presets, smallest first (films has the size of small).
const std::vector<TPreset>& AllPresets();

// Sparse ratings, one sorted list of (item, rating) per user.
struct TRatings {
  std::vector<std::string> userNames;     // "u1", "u2", ...
  std::vector<std::string> itemNames;     // "i1", "i2", ...
  std::vector<std::int64_t> userStart;    // user u's entries are [userStart[u], userStart[u + 1])
  std::vector<int> entryItem;             // item index of each entry, ascending within a user
  std::vector<std::uint8_t> entryRating;  // 1 to 5
  // With taste groups only (empty otherwise): each user's favourite genre
  // and each item's genres (one or two, the first its main one).
  std::vector<int> userGenre;
  std::vector<std::vector<int>> itemGenres;

  std::int64_t RatingCount() const { return static_cast<std::int64_t>(entryItem.size()); }
};

// Draws a ratings matrix of the preset's size. The preset's share of the
// cells is rated; item popularity and user activity follow Zipf-like
// weights. Without genres the ratings come from a small latent-factor model
// so that similar users and items exist. With genres every item belongs to
// one or two of them and every user likes a few: users rate mostly what is
// in the genres they like and rate it higher, so the similarities fall into
// groups of taste. The same preset and seed give the same ratings.
TRatings GenerateRatings(const TPreset& preset, std::uint64_t seed);

// Sparse vectors whose pairwise cosines form a similarity matrix: entry
// (vector, coordinate, value) lists, kept both by vector and by coordinate.
struct TVectors {
  int count = 0;                         // number of vectors (rows of the similarity matrix)
  std::vector<std::int64_t> rowStart;    // vector r's entries are [rowStart[r], rowStart[r + 1])
  std::vector<int> rowCoord;             // coordinate of each entry, ascending within a vector
  std::vector<double> rowValue;          // value of each entry
  std::vector<std::int64_t> coordStart;  // the same entries grouped by coordinate
  std::vector<int> coordRow;             // vector of each entry, ascending within a coordinate
  std::vector<double> coordValue;        // value of each entry
  std::vector<double> norm;              // Euclidean norm of each vector
};

// Each user's ratings centred on that user's mean, one vector per user.
TVectors UserVectors(const TRatings& ratings);

// Each item's ratings centred on that item's mean, one vector per item.
TVectors ItemVectors(const TRatings& ratings);

// Row r of the cosine matrix of the vectors: row[v] = <x_r, x_v> / (|x_r| |x_v|),
// 0 where either norm is 0, and exactly 1 on the diagonal. Missing
// coordinates count as 0, so the dot product runs over co-rated entries only
// while the norms are those of the whole centred vectors. Row r and column r
// agree bit for bit. row must hold vectors.count elements.
void CosineRow(const TVectors& vectors, int r, std::vector<double>& row);

// Appends value with exactly six decimals ("-0.25" gives "-0.250000"); a
// value that rounds to zero is written "0.000000", without a sign.
void AppendFixed6(std::string& out, double value);

// With taste groups only: writes the items' node data for nodeloom-export
// --node-data, "item,genres" and a line per item, its genres named as
// MovieLens names them ("Drama|Romance", the main one first). Returns
// false, writing nothing, for a preset without genres.
bool WriteItemDataFile(const std::string& path, const TRatings& ratings);

// Writes the ratings matrix to path. Throws EGenError naming the path when
// the file cannot be written.
void WriteRatingsFile(const std::string& path, const TRatings& ratings);

// Writes the framed cosine matrix of vectors, rows and columns named by
// names, computing rows on the given number of threads. The bytes do not
// depend on the thread count. label goes into the framing comment. Throws
// EGenError naming the path when the file cannot be written.
void WriteSimilarityFile(const std::string& path, const TVectors& vectors, const std::vector<std::string>& names,
                         std::string_view label, int threads);

}  // namespace nodeloom::gen
