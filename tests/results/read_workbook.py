"""What openpyxl, a reader that owes nothing to the program, reads from a
workbook, for testing_support::readRecords: a line of fields, each "x" and the
hex of its UTF-8. First line: the number of sheets, the first one's name, its
frozen cell, its filter's range, where "number stored as text" is not flagged,
and a "b" or "-" per title for bold or not. Then a line per row: each cell its type and value ("s:..."),
a blank cell empty."""

import re
import sys
import zipfile
from xml.etree import ElementTree

import openpyxl

MAIN = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"


def line(fields):
    print(" ".join("x" + field.encode().hex() for field in fields))


def decoded(text):
    # A text carries what XML cannot hold (CR among others) as "_xHHHH_", and
    # "_x005F_" for an underscore that would begin such a run. Excel decodes
    # them; openpyxl leaves them as they stand.
    return re.sub("_x([0-9A-Fa-f]{4})_", lambda run: chr(int(run.group(1), 16)), text)


def unflagged(path, sheet_file):
    # openpyxl drops ignoredErrors, so read them from the sheet's XML.
    with zipfile.ZipFile(path) as archive:
        root = ElementTree.fromstring(archive.read(sheet_file))
    return " ".join(
        error.get("sqref")
        for error in root.iter(MAIN + "ignoredError")
        if error.get("numberStoredAsText") == "1"
    )


def main(path):
    # Opened by the program's name for it, which need not end in .xlsx.
    with open(path, "rb") as file:
        book = openpyxl.load_workbook(file)
    sheet = book.worksheets[0]
    line([
        str(len(book.worksheets)),
        sheet.title,
        sheet.freeze_panes or "",
        sheet.auto_filter.ref or "",
        unflagged(path, "xl/worksheets/sheet1.xml"),
        "".join("b" if cell.font.b else "-" for cell in sheet[1]),
    ])
    for row in sheet.iter_rows():
        line(["" if cell.value is None else f"{cell.data_type}:{decoded(str(cell.value))}" for cell in row])


if __name__ == "__main__":
    main(sys.argv[1])
