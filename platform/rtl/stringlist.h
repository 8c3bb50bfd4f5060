// TStrings, the abstract list of strings with attached objects that lists,
// combo boxes and memos share, and TStringList, its stand-alone form with
// sorting and change events.
//
// Text:       every string followed by CR LF; reading splits at CR LF, LF or CR
//             (a final line break adds no empty string).
// CommaText:  strings joined by ","; a string holding a blank, a control
//             character, '"' or ',' is quoted with '"' and its quotes doubled (a
//             list of one empty string writes ""). Reading skips characters at or below the blank
//             before each string; a quoted string runs to its closing quote, an
//             unquoted one to "," or to a character at or below the blank; an empty
//             string between two commas is kept, a trailing one dropped.
// DelimitedText: the same with Delimiter and QuoteChar.
// Names/Values: "name=value" lines; names compare as the list compares strings.
// Objects are never owned.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/rtl/object.h"
#include "platform/rtl/types.h"

class TStream;

class TStrings : public TObject {
  VELMORA_CLASS(TStrings, TObject)
 public:
  ~TStrings() override;

  // ---- the storage a descendant provides ----
  virtual int Count() const = 0;
  virtual std::string Get(int index) const = 0;
  virtual void Put(int index, const std::string& s);
  virtual TObject* GetObject(int index) const;
  virtual void PutObject(int index, TObject* object);
  virtual void Insert(int index, const std::string& s) = 0;
  virtual void Delete(int index) = 0;
  virtual void Clear() = 0;

  // ---- built on it ----
  std::string Strings(int index) const { return Get(index); }
  void SetStrings(int index, const std::string& s) { Put(index, s); }
  std::string operator[](int index) const { return Get(index); }
  TObject* Objects(int index) const { return GetObject(index); }
  void SetObjects(int index, TObject* object) { PutObject(index, object); }

  // Returns the index the string went to.
  virtual int Add(const std::string& s);
  virtual int AddObject(const std::string& s, TObject* object);
  void InsertObject(int index, const std::string& s, TObject* object);
  virtual void AddStrings(const TStrings& strings);
  void Append(const std::string& s) { Add(s); }
  // Copies the strings and objects of another list.
  virtual void Assign(const TStrings& source);
  virtual void Exchange(int index1, int index2);
  virtual void Move(int cur_index, int new_index);
  // Index of the first equal string (under CompareStrings), or -1.
  virtual int IndexOf(const std::string& s) const;
  int IndexOfName(const std::string& name) const;
  int IndexOfObject(const TObject* object) const;
  bool Equals(const TStrings& other) const;

  std::string Text() const;
  virtual void SetText(const std::string& text);
  std::string CommaText() const;
  void SetCommaText(const std::string& text);
  std::string DelimitedText() const;
  void SetDelimitedText(const std::string& text);
  char Delimiter() const { return delimiter_; }
  void SetDelimiter(char c) { delimiter_ = c; }
  char QuoteChar() const { return quote_char_; }
  void SetQuoteChar(char c) { quote_char_ = c; }
  char NameValueSeparator() const { return name_value_separator_; }
  void SetNameValueSeparator(char c) { name_value_separator_ = c; }

  // The part before the separator ("" when the line has none) / after it.
  std::string Names(int index) const;
  std::string ValueFromIndex(int index) const;
  // The value of the first line with that name, "" when none.
  std::string Values(const std::string& name) const;
  // Replaces that line's value; adds a line when none; an empty value deletes
  // the line.
  void SetValues(const std::string& name, const std::string& value);

  // Change notifications are held back between the outermost BeginUpdate and
  // its EndUpdate.
  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return update_count_; }

  // Text files are read as UTF-8 when they are valid UTF-8 with non-ASCII
  // bytes, else as Windows-1252; they are written as the list's bytes
  // (Windows-1252) with CR LF after every line. EFOpenError / EFCreateError.
  virtual void LoadFromFile(const std::string& file_name);
  virtual void SaveToFile(const std::string& file_name) const;
  virtual void LoadFromStream(TStream& stream);
  virtual void SaveToStream(TStream& stream) const;

  std::vector<std::string> ToVector() const;

 protected:
  // Called with true at the outermost BeginUpdate, false at its EndUpdate.
  virtual void SetUpdateState(bool updating);
  // String comparison of IndexOf and IndexOfName: ignoring case here.
  virtual int CompareStrings(const std::string& a, const std::string& b) const;
  [[noreturn]] void Error(const char* message, int index) const;

 private:
  std::string JoinDelimited(char delimiter, char quote_char) const;
  void SplitDelimited(const std::string& text, char delimiter, char quote_char);

  int update_count_ = 0;
  char delimiter_ = ',';
  char quote_char_ = '"';
  char name_value_separator_ = '=';
};

enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList : public TStrings {
  VELMORA_CLASS(TStringList, TStrings)
 public:
  TStringList() = default;
  ~TStringList() override;
  TStringList(const TStringList& other);
  TStringList& operator=(const TStringList& other);

  int Count() const override { return static_cast<int>(items_.size()); }
  std::string Get(int index) const override;
  void Put(int index, const std::string& s) override;
  TObject* GetObject(int index) const override;
  void PutObject(int index, TObject* object) override;
  // EStringListError "Operation not allowed on sorted string list" when sorted.
  void Insert(int index, const std::string& s) override;
  void Delete(int index) override;
  void Clear() override;
  // Sorted lists insert in order and follow Duplicates: dupIgnore returns the
  // existing index, dupError raises EStringListError "String list does not
  // allow duplicates".
  int Add(const std::string& s) override;
  int AddObject(const std::string& s, TObject* object) override;
  void Exchange(int index1, int index2) override;
  int IndexOf(const std::string& s) const override;

  // Binary search of a sorted list: true and the index of the first equal
  // string, or false and the index where it would go.
  bool Find(const std::string& s, int& index) const;
  // Sorts by a comparison of two indexes (compare(list, i, j) < 0: i first).
  void CustomSort(const std::function<int(TStringList&, int, int)>& compare);
  virtual void Sort();

  bool Sorted() const { return sorted_; }
  void SetSorted(bool sorted);
  TDuplicates Duplicates() const { return duplicates_; }
  void SetDuplicates(TDuplicates duplicates) { duplicates_ = duplicates; }
  // With case: AnsiCompareStr; without (the default): AnsiCompareText.
  bool CaseSensitive() const { return case_sensitive_; }
  void SetCaseSensitive(bool case_sensitive);

  // Before and after every change, unless inside BeginUpdate/EndUpdate, where
  // each fires once at the outermost ends.
  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

 protected:
  void SetUpdateState(bool updating) override;
  int CompareStrings(const std::string& a, const std::string& b) const override;
  virtual void Changed();
  virtual void Changing();
  void InsertItem(int index, const std::string& s, TObject* object);

 private:
  struct Item {
    std::string text;
    TObject* object = nullptr;
  };
  void CheckIndex(int index) const;
  std::vector<Item> items_;
  bool sorted_ = false;
  bool case_sensitive_ = false;
  TDuplicates duplicates_ = dupIgnore;
};
