"""Reads back what export_tests wrote under Wine (EXPORT_FOLDER_ON_LINUX),
with readers that owe nothing to the program: each workbook with openpyxl,
each CSV beside it as GB18030 with the csv module. Every workbook holds the cells
of its CSV, every cell as text."""

import csv
import os
import sys
from pathlib import Path

import openpyxl


def main():
    root = Path(os.environ["EXPORT_FOLDER_ON_LINUX"])
    workbooks = sorted(root.glob("*/*.xlsx"))
    failed = []
    for workbook in workbooks:
        if workbook.read_bytes()[:2] != b"PK":
            failed.append(f"{workbook}: no zip archive")
            continue
        with open(workbook.with_suffix(".csv"), encoding="gb18030", newline="") as text:
            expected = list(csv.reader(text))
        sheet = openpyxl.load_workbook(workbook).worksheets[0]
        read = [["" if cell.value is None else str(cell.value) for cell in row] for row in sheet.iter_rows()]
        if read != expected:
            failed.append(f"{workbook}: {read} instead of {expected}")
    if len(workbooks) < 6:
        failed.append(f"{len(workbooks)} workbooks in {root}, 6 written")
    for failure in failed:
        print(failure)
    print(f"{len(workbooks) - len(failed)} passed, {len(failed)} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
