[playlist]
File2=b.mp3
File1=a.mp3
file1=c.mp3
  FILE03 =  Disc 1/d.flac 
File0=x.mp3
File200001=y.mp3
Title1=A
Length1=100
NumberOfEntries=3
Version=2
