[playlist]
NumberOfEntries=1
File1 = http://a.example/one
Title1=One
