// The two member barcodes a scanner may read: the member card number printed
// in the app (PNV and ten digits) and the app's rotating barcode token (32
// hexadecimal characters). Both are compared without regard to case.

export const isMemberCardNumber = (value: string): boolean => /^PNV[0-9]{10}$/i.test(value);

export const isBarcodeToken = (value: string): boolean => /^[0-9a-f]{32}$/i.test(value);

export const isMemberBarcode = (value: string): boolean =>
  isMemberCardNumber(value) || isBarcodeToken(value);
