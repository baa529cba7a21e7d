#!/usr/bin/env node
// What a SheetJS user would write to get a workbook's first sheet out as XLSX, JSON or HTML:
//   node peers_sheetjs.js IN OUT xlsx|json|html     (finds the xlsx package by NODE_PATH)
// JSON is the sheet's rows as arrays of values (sheet_to_json with header: 1, so that the first
// row stays a row of data). XLSX is writeFile's default, as a user would call it: stored, not
// compressed, so its file is about four times the size of the other tools'.
'use strict';
const fs = require('fs');
const XLSX = require('xlsx');
const [, , input, output, format] = process.argv;
const book = XLSX.readFile(input);
const sheet = book.Sheets[book.SheetNames[0]];
switch (format) {
  case 'xlsx': XLSX.writeFile(book, output, { bookType: 'xlsx' }); break;
  case 'json': fs.writeFileSync(output, JSON.stringify(XLSX.utils.sheet_to_json(sheet, { header: 1 }))); break;
  case 'html': fs.writeFileSync(output, XLSX.utils.sheet_to_html(sheet)); break;
  default: console.error('usage: node peers_sheetjs.js IN OUT xlsx|json|html'); process.exit(2);
}
