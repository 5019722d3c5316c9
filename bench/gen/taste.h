// The taste-group model shared by the presets with genres (films and the
// MovieLens-shaped ratings files): every item belongs to one or two genres
// and every user likes a few, so that users rate mostly, and rate higher,
// what is in the genres they like and the similarities fall into groups.
//
// A user's taste for an item is the largest of the user's tastes for the
// item's genres: 1 for the favourite genre, kTasteOfSecond or kTasteOfThird
// for a second or third liked one, 0 for the rest. Taste t makes the item
// 1 + kRatePull * t times likelier to be rated (relative to the user's other
// items) and gives it the rating kTasteMean + biases + kTasteLift * t +
// noise of standard deviation kTasteNoise.
#pragma once

namespace nodeloom::gen::taste {

constexpr double kTwoGenreShare = 0.3;  // share of items in a second genre
constexpr double kSecondTaste = 0.8;    // share of users who like a second genre
constexpr double kThirdTaste = 0.45;    // share of those who like a third one too
constexpr double kTasteOfSecond = 0.7;  // how much a user likes a second genre (the first: 1)
constexpr double kTasteOfThird = 0.5;   // and a third one
constexpr double kRatePull = 6.0;       // an item of a fully liked genre is rated 1 + this times likelier
constexpr double kTasteLift = 1.8;      // rating gained from no taste to full taste
constexpr double kTasteMean = 2.8;      // mean rating of an item of no liked genre
constexpr double kTasteNoise = 0.75;    // standard deviation of a rating's noise
constexpr double kUserBias = 0.35;      // standard deviation of a user's shift of all ratings
constexpr double kItemBias = 0.45;      // standard deviation of an item's shift of its ratings
constexpr double kGenreExponent = 0.7;  // genre sizes: weights 1 / (rank + kGenreOffset)^this
constexpr double kGenreOffset = 3.0;

}  // namespace nodeloom::gen::taste
